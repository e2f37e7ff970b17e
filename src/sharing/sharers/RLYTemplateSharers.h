#pragma once
// The template sharers: the web-template sharers (submission pages opened in the in-app browser) and the app
// sharers (other applications opened through their URL schemes). `registerTemplateSharers` makes them known by
// name (menus, the picker and the offline replay make sharers by name). Main thread, once at launch (a second
// call changes nothing).
#include <QStringList>

void registerTemplateSharers();
// The names of the web-template sharers and of the app sharers, in the order the share menu lists them.
QStringList webTemplateSharerNames();
QStringList appSharerNames();
