/*
 * Gives the text to show for a typed recipient, compares it by address, and turns it into a keyed
 * archive and back.
 */
#include "data/social/STWManualContact.h"

#include "platform/foundation/Values.h"

QString STWManualContact::fullName() const
{
    if (!fullName_.isEmpty())
        return fullName_;
    if (!email_.isEmpty())
        return email_;
    return QString();
}

bool STWManualContact::isEqual(const STWPerson& other) const
{
    return other.email() == email_;
}

QVariantMap STWManualContact::encodeWithCoder() const
{
    QVariantMap archive{{"$class", QStringLiteral("STWManualContact")}};
    // A null text is left out while an empty one is stored, so initWithCoder leaves a field null
    // only when its key is missing.
    if (!fullName_.isNull())
        archive.insert("fullName", fullName_);
    if (!email_.isNull())
        archive.insert("email", email_);
    return archive;
}

std::shared_ptr<STWManualContact> STWManualContact::initWithCoder(const QVariantMap& archive)
{
    auto contact = std::make_shared<STWManualContact>();
    if (archive.contains("fullName"))
        contact->fullName_ = stringValue(archive.value("fullName"));
    if (archive.contains("email"))
        contact->email_ = stringValue(archive.value("email"));
    return contact;
}
