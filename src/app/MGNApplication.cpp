/*
 * Each query of the real state goes through isStatusBarHidden(), which stores the system's current
 * answer before returning its fixed false.
 */
#include "app/MGNApplication.h"

#include "platform/app/Application.h"

MGNApplication& MGNApplication::shared()
{
    static MGNApplication application;
    return application;
}

bool MGNApplication::isStatusBarHidden()
{
    m_isStatusBarActuallyHidden = ui::Application::sharedApplication().isStatusBarHidden();
    return false;
}

bool MGNApplication::isStatusBarActuallyHidden()
{
    isStatusBarHidden();
    return m_isStatusBarActuallyHidden;
}
