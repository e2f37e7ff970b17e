#pragma once
// The device's address book, kept as vCard files in a folder under the data folder, in the vdir layout other
// Linux contact tools use: every sub-folder of the root is one source (an account's collection), every ".vcf"
// file in it holds one or more vCards; files directly in the root form the default source. vCard 3.0 and 4.0
// are read (folded lines, escapes, grouped properties, N, FN, EMAIL, UID, inline or data-URI PHOTO).
//
// Access is guarded like the phone platform's: an authorisation status (not determined, restricted, denied,
// authorised) kept with the book, and a request that the "user" answers once. The answer comes from a
// responder (granting by default; the environment variable STW_ADDRESS_BOOK_ACCESS=deny refuses), so the
// application and its tests can run without a person at the screen.
//
// Record ids are 32-bit and stable: derived from the vCard's UID (or, without one, its file and position).
// An opened book is a snapshot of the folder; open a new one to see later changes.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

struct AddressBookPerson {
    qint32 recordId = 0;
    QString uid;
    QString firstName;
    QString lastName;
    QString formattedName; // FN
    QString organization;
    QStringList emails;    // in the card's order
    QStringList emailLabels; // the label of each e-mail ("work", "home"; empty for none), in the same order
    struct LabeledValue {
        QString label;
        QString value;
    };
    QList<LabeledValue> urls;           // web pages, with labels ("homepage", "blog")
    QList<LabeledValue> socialProfiles; // label: the service ("twitter"), value: the user name
    QByteArray imageData;  // the picture as stored (JPEG or PNG); empty without one
    QString source;        // the source (sub-folder) name; empty for the default source
    QString filePath;

    // FN when given, else "first last" (either may be missing), else the organisation.
    QString compositeName() const;
    bool hasImageData() const { return !imageData.isEmpty(); }
};
using AddressBookPersonPtr = std::shared_ptr<const AddressBookPerson>;

class AddressBook {
public:
    enum AuthorizationStatus { NotDetermined = 0, Restricted = 1, Denied = 2, Authorized = 3 };

    // The root folder: <Application Support>/AddressBook unless another was set (tests, other homes).
    static QString folder();
    static void setFolder(const QString& folder);

    // Whether this system asks for authorisation at all (older systems do not; then access is always open
    // as far as the book is concerned). On by default.
    static bool supportsAuthorization();
    static void setSupportsAuthorization(bool supported);

    static AuthorizationStatus authorizationStatus();
    // Asks for access. Not determined: the responder answers and the answer is remembered; otherwise the
    // remembered status answers. The completion runs on a worker thread, as the platform's does.
    static void requestAccess(std::function<void(bool granted)> completion);
    // Who answers a request (default: grant, unless STW_ADDRESS_BOOK_ACCESS is "deny").
    static void setAccessResponder(std::function<bool()> responder);
    // Forgets the remembered answer (status back to not determined).
    static void resetAuthorization();

    // A snapshot of the folder.
    static std::shared_ptr<AddressBook> open();

    // Source names in order: the default source ("") first when it has files, then the sub-folders by name.
    QStringList sources() const;
    // The people of one source, sorted by first name (then last name), ignoring case.
    QList<AddressBookPersonPtr> peopleInSource(const QString& source) const;
    QList<AddressBookPersonPtr> allPeople() const;
    // Null when no such person exists (any more).
    AddressBookPersonPtr personWithRecordId(qint32 recordId) const;

    // Writes one person as a vCard 3.0 file "<uid>.vcf" in the source's folder (a UID is made when missing);
    // the path written, or empty on failure. The source name is confined to the root.
    static QString writePerson(const AddressBookPerson& person, const QString& source = QString());

    // Parses the vCards of one file's text; `filePath` and `source` are recorded on each person.
    static QList<AddressBookPerson> parseVCards(const QByteArray& text, const QString& filePath = QString(),
                                                const QString& source = QString());
    static qint32 recordIdForUid(const QString& uid);

private:
    QStringList sources_;
    QList<AddressBookPersonPtr> people_;
};
