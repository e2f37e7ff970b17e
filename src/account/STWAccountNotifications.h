#pragma once
// The account screens' notifications (default centre). The address screens report a change to the edit-account
// screen only through these; the address travels in the user info.
#include <QString>

// An address was added: userInfo {"email": the address}.
inline const QString kSTWDidAddEmailAliasNotification = QStringLiteral("STWDidAddEmailAliasNotification");
// An address was removed: userInfo {"alias": the alias dictionary {"email", "confirmed"}}.
inline const QString kSTWDidDeleteEmailAliasNotification = QStringLiteral("STWDidDeleteEmailAliasNotification");
// The signed-in user's profile (its picture) changed.
inline const QString kSTWUserMetadataChangedNotification = QStringLiteral("STWUserMetadataChangedNotification");
