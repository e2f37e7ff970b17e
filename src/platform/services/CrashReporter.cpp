/*
 * Records the reporter's settings in one process-wide object; configureWithIdentifier has to
 * precede startManager, which asks the delegate once and takes a missing delegate as an empty
 * device identifier.
 */
#include "platform/services/CrashReporter.h"

#include "platform/foundation/Log.h"

CrashReporter& CrashReporter::sharedManager()
{
    static CrashReporter manager;
    return manager;
}

void CrashReporter::configureWithIdentifier(const QString& identifier, CrashReporterDelegate* delegate)
{
    m_identifier = identifier;
    m_delegate = delegate;
}

void CrashReporter::startManager()
{
    m_started = true;
    m_deviceIdentifier = m_delegate ? m_delegate->customDeviceIdentifierForUpdateManager() : QString();
    qCInfo(lcPlatform) << "crash reporter stand-in started; crashes are not reported";
}
