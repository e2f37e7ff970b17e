#pragma once
// An e-mail address the user typed as a recipient.
#include "data/social/STWPerson.h"

class STWManualContact : public STWPerson {
public:
    STWManualContact() = default;
    STWManualContact(const QString& fullName, const QString& email) : fullName_(fullName), email_(email) {}

    // The stored name when not empty, else the e-mail when not empty, else nothing (a null text).
    QString fullName() const override;
    void setFullName(const QString& fullName) { fullName_ = fullName; }
    QString email() const override { return email_; }
    void setEmail(const QString& email) { email_ = email; }
    QString avatarSrc() const override { return avatarSrc_; }
    void setAvatarSrc(const QString& src) override { avatarSrc_ = src; }

    // Any person with an equal e-mail.
    bool isEqual(const STWPerson& other) const override;

    // Keys "fullName" and "email" (the avatar source is not kept).
    QVariantMap encodeWithCoder() const override;
    static std::shared_ptr<STWManualContact> initWithCoder(const QVariantMap& archive);

private:
    QString fullName_;
    QString email_;
    QString avatarSrc_;
};
