/*
 * Reads contact cards from a folder tree into an in-memory snapshot, writes single cards back, and
 * remembers whether access was granted. Opening lists the root and its sub-folders and passes each
 * readable card file's text to the parser, which unfolds lines, splits them into properties and
 * builds one person per completed card; lookups then work on that list. Writing goes the other
 * way, with escapes and folding that the parser undoes. The folder override, the responder and the
 * stored answer share one mutex, which is not recursive, so code holding it must not call a method
 * that takes it.
 */
#include "platform/services/AddressBook.h"

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Paths.h"

#include <QCryptographicHash>
#include <QUuid>

#include <algorithm>
#include <optional>
#include <mutex>

namespace {

std::mutex stateMutex;
QString folderOverride;
bool authorizationSupported = true;
std::function<bool()> accessResponder;

QString accessFile()
{
    return Paths::supportDirectory() + QStringLiteral("/AddressBook.access");
}

// Called with stateMutex held. The file holds the status as a decimal number: "3" reads as
// Authorized, while an unreadable file, text that is no number (toInt gives 0) or a value outside
// 0 to 3 reads as NotDetermined, so the next request asks again.
AddressBook::AuthorizationStatus readStatus()
{
    bool ok = false;
    const QByteArray text = Paths::readFile(accessFile(), &ok).trimmed();
    if (!ok)
        return AddressBook::NotDetermined;
    const int value = text.toInt();
    return value >= AddressBook::NotDetermined && value <= AddressBook::Authorized
               ? AddressBook::AuthorizationStatus(value)
               : AddressBook::NotDetermined;
}

bool defaultResponder()
{
    return qEnvironmentVariable("STW_ADDRESS_BOOK_ACCESS").compare(QLatin1String("deny"), Qt::CaseInsensitive) != 0;
}

// vCard text value escapes: "\n" or "\N" is a line break, "\," "\;" "\\" the character itself.
QString unescapeValue(const QString& value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        // The pair is consumed together, so two backslashes followed by "n" give one backslash and
        // an "n", not a line break. A lone backslash at the end of the text is kept.
        if (c == QLatin1Char('\\') && i + 1 < value.size()) {
            const QChar next = value.at(++i);
            out += (next == QLatin1Char('n') || next == QLatin1Char('N')) ? QChar(QLatin1Char('\n')) : next;
        } else {
            out += c;
        }
    }
    return out;
}

// Turns text into a form that splitUnescaped and unescapeValue read back: "a;b" becomes "a\;b".
// Carriage returns are dropped, so a CRLF in the text comes out as a single "\n" escape and does
// not break the card's line structure.
QString escapeValue(const QString& value)
{
    QString out;
    for (const QChar c : value) {
        if (c == QLatin1Char('\\') || c == QLatin1Char(',') || c == QLatin1Char(';'))
            out += QLatin1Char('\\');
        if (c == QLatin1Char('\n'))
            out += QLatin1String("\\n");
        else if (c != QLatin1Char('\r'))
            out += c;
    }
    return out;
}

// Splits at `separator` where it is not escaped.
QStringList splitUnescaped(const QString& text, QChar separator)
{
    QStringList parts;
    QString current;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\\') && i + 1 < text.size()) {
            // The backslash stays in the part, because unescapeValue runs on the parts afterwards.
            // "Smith\;Co;Ann" gives "Smith\;Co" and "Ann"; unescaping before the split would give
            // three parts.
            current += c;
            current += text.at(++i);
        } else if (c == separator) {
            parts << current;
            current.clear();
        } else {
            current += c;
        }
    }
    parts << current;
    return parts;
}

// Property name and parameters ("item1.EMAIL;TYPE=INTERNET" -> "EMAIL", ["TYPE=INTERNET"]).
struct Property {
    QString name;
    QStringList parameters;
    QString value;
};

std::optional<Property> parseLine(const QString& line)
{
    // The value starts after the first ":" outside double quotes.
    bool quoted = false;
    qsizetype colon = -1;
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line.at(i) == QLatin1Char('"'))
            quoted = !quoted;
        else if (line.at(i) == QLatin1Char(':') && !quoted) {
            colon = i;
            break;
        }
    }
    if (colon <= 0)
        return std::nullopt;
    QStringList head = line.left(colon).split(QLatin1Char(';'));
    Property property;
    property.name = head.takeFirst().trimmed().toUpper();
    // Drops a group prefix: in "ITEM1.EMAIL" the last dot is at index 5, and mid(6) leaves
    // "EMAIL".
    const qsizetype dot = property.name.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0)
        property.name = property.name.mid(dot + 1);
    property.parameters = head;
    property.value = line.mid(colon + 1);
    return property;
}

// The first TYPE value that is not one of `ignored` (lower case), or empty.
QString labelOf(const Property& property, const QStringList& ignored)
{
    for (const QString& parameter : property.parameters) {
        if (!parameter.startsWith(QLatin1String("TYPE="), Qt::CaseInsensitive))
            continue;
        for (const QString& type : parameter.mid(5).split(QLatin1Char(','))) {
            // Splitting at commas can leave a quote on either end, as in TYPE="home,work", so
            // quotes are removed from each piece. For an e-mail, TYPE=INTERNET,WORK skips
            // "internet" and gives "work".
            const QString t = type.trimmed().remove(QLatin1Char('"')).toLower();
            if (!t.isEmpty() && !ignored.contains(t))
                return t;
        }
    }
    return QString();
}

// A label as a TYPE parameter: letters, digits and "-" only, so no text can end the parameter list.
QString labelParameter(const QString& label)
{
    QString out;
    // Other characters are dropped rather than escaped: "Home Page" becomes "homepage", and a
    // label with no usable character becomes empty, which writePerson writes as no label.
    for (const QChar c : label.trimmed().toLower())
        if ((c >= QLatin1Char('a') && c <= QLatin1Char('z')) || c.isDigit() || c == QLatin1Char('-'))
            out += c;
    return out;
}

QByteArray photoData(const Property& property)
{
    const QString value = property.value.trimmed();
    // A data URI names its own encoding before the comma, so the property's parameters are not
    // looked at; without ";base64" there the picture is left out.
    if (value.startsWith(QLatin1String("data:"), Qt::CaseInsensitive)) {
        const qsizetype comma = value.indexOf(QLatin1Char(','));
        if (comma < 0 || !value.left(comma).contains(QLatin1String(";base64"), Qt::CaseInsensitive))
            return {};
        return QByteArray::fromBase64(value.mid(comma + 1).toLatin1());
    }
    for (const QString& parameter : property.parameters) {
        const QString p = parameter.toUpper();
        if (p == QLatin1String("ENCODING=B") || p == QLatin1String("ENCODING=BASE64") || p == QLatin1String("BASE64"))
            return QByteArray::fromBase64(value.toLatin1());
    }
    return {}; // a link to a picture elsewhere is not followed
}

} // namespace

// Falls through to the next choice when a name is only blanks. writePerson uses the result for FN,
// so a person written with just a first and last name reads back with a formattedName as well.
QString AddressBookPerson::compositeName() const
{
    if (!formattedName.trimmed().isEmpty())
        return formattedName.trimmed();
    QStringList parts;
    for (const QString& part : {firstName.trimmed(), lastName.trimmed()})
        if (!part.isEmpty())
            parts << part;
    const QString joined = parts.join(QLatin1Char(' '));
    if (!joined.isEmpty())
        return joined;
    return organization;
}

QString AddressBook::folder()
{
    std::lock_guard lock(stateMutex);
    return folderOverride.isEmpty() ? Paths::supportDirectory() + QStringLiteral("/AddressBook") : folderOverride;
}

void AddressBook::setFolder(const QString& folder)
{
    std::lock_guard lock(stateMutex);
    folderOverride = folder;
}

bool AddressBook::supportsAuthorization()
{
    std::lock_guard lock(stateMutex);
    return authorizationSupported;
}

void AddressBook::setSupportsAuthorization(bool supported)
{
    std::lock_guard lock(stateMutex);
    authorizationSupported = supported;
}

AddressBook::AuthorizationStatus AddressBook::authorizationStatus()
{
    std::lock_guard lock(stateMutex);
    return readStatus();
}

void AddressBook::setAccessResponder(std::function<bool()> responder)
{
    std::lock_guard lock(stateMutex);
    accessResponder = std::move(responder);
}

void AddressBook::resetAuthorization()
{
    std::lock_guard lock(stateMutex);
    Paths::removeRecursively(accessFile());
}

void AddressBook::requestAccess(std::function<void(bool granted)> completion)
{
    dispatchGlobal(DispatchPriority::Default, [completion = std::move(completion)] {
        bool granted = false;
        {
            // The lock spans reading, asking and storing, so of two requests at once the second
            // waits and finds the answer the first one stored. The responder therefore runs with
            // stateMutex held and must not call methods here that lock it, such as folder() or
            // authorizationStatus().
            std::lock_guard lock(stateMutex);
            AuthorizationStatus status = readStatus();
            if (status == NotDetermined) {
                const bool answer = accessResponder ? accessResponder() : defaultResponder();
                status = answer ? Authorized : Denied;
                Paths::makeDirectories(Paths::supportDirectory());
                Paths::writeFileAtomically(accessFile(), QByteArray::number(int(status)));
            }
            granted = status == Authorized;
        }
        // Called after the lock is released, so the completion may itself use
        // authorizationStatus() or open().
        if (completion)
            completion(granted);
    });
}

std::shared_ptr<AddressBook> AddressBook::open()
{
    auto book = std::shared_ptr<AddressBook>(new AddressBook());
    const QString root = folder();
    // Reads one folder's cards into the book. A source is listed only when at least one person
    // came out of it, so a folder with no cards or only unreadable files does not show up in
    // sources().
    auto readSource = [&](const QString& directory, const QString& source) {
        bool any = false;
        for (const QString& name : Paths::children(directory)) {
            if (!name.endsWith(QLatin1String(".vcf"), Qt::CaseInsensitive) || name.startsWith(QLatin1Char('.')))
                continue;
            const QString path = directory + QLatin1Char('/') + name;
            bool ok = false;
            const QByteArray text = Paths::readFile(path, &ok);
            if (!ok)
                continue;
            for (const AddressBookPerson& person : parseVCards(text, path, source)) {
                book->people_.append(std::make_shared<const AddressBookPerson>(person));
                any = true;
            }
        }
        if (any)
            book->sources_.append(source);
    };
    if (!Paths::directoryExists(root))
        return book;
    readSource(root, QString());
    for (const QString& name : Paths::children(root)) {
        const QString path = root + QLatin1Char('/') + name;
        if (!name.startsWith(QLatin1Char('.')) && Paths::directoryExists(path))
            readSource(path, name);
    }
    return book;
}

QStringList AddressBook::sources() const
{
    return sources_;
}

QList<AddressBookPersonPtr> AddressBook::peopleInSource(const QString& source) const
{
    QList<AddressBookPersonPtr> people;
    for (const auto& person : people_)
        if (person->source == source)
            people.append(person);
    // The last name decides only when first names are equal without regard to case: "ann Lee"
    // comes after "Ann Berg". The stable sort leaves full ties in the order they were read.
    std::stable_sort(people.begin(), people.end(), [](const AddressBookPersonPtr& a, const AddressBookPersonPtr& b) {
        const int first = a->firstName.compare(b->firstName, Qt::CaseInsensitive);
        return first != 0 ? first < 0 : a->lastName.compare(b->lastName, Qt::CaseInsensitive) < 0;
    });
    return people;
}

QList<AddressBookPersonPtr> AddressBook::allPeople() const
{
    return people_;
}

AddressBookPersonPtr AddressBook::personWithRecordId(qint32 recordId) const
{
    for (const auto& person : people_)
        if (person->recordId == recordId)
            return person;
    return nullptr;
}

qint32 AddressBook::recordIdForUid(const QString& uid)
{
    const QByteArray digest = QCryptographicHash::hash(uid.toUtf8(), QCryptographicHash::Sha1);
    // Takes the first four digest bytes, high byte first, and clears the top bit so the id is
    // never negative: bytes 80 00 00 05 give 5. The same UID has to give the same id in each run,
    // so a change here changes the ids of existing cards.
    const quint32 value = (quint32(quint8(digest[0])) << 24) | (quint32(quint8(digest[1])) << 16) |
                          (quint32(quint8(digest[2])) << 8) | quint32(quint8(digest[3]));
    const qint32 id = qint32(value & 0x7fffffffu);
    return id == 0 ? 1 : id; // 0 is never a record id
}

QList<AddressBookPerson> AddressBook::parseVCards(const QByteArray& text, const QString& filePath, const QString& source)
{
    // Unfold: a line break followed by a space or tab continues the previous line.
    QString unfolded = QString::fromUtf8(text);
    // CRLF goes first so that the two replacements below, which look only for "\n", also join
    // lines folded with CRLF.
    unfolded.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    unfolded.replace(QLatin1String("\n "), QString());
    unfolded.replace(QLatin1String("\n\t"), QString());

    QList<AddressBookPerson> people;
    std::optional<AddressBookPerson> current;
    int index = 0;
    for (const QString& line : unfolded.split(QLatin1Char('\n'))) {
        const auto property = parseLine(line);
        if (!property)
            continue;
        // A BEGIN while a card is still open starts afresh and discards the unfinished one; a card
        // with no END is never added either.
        if (property->name == QLatin1String("BEGIN") && property->value.trimmed().compare(QLatin1String("VCARD"), Qt::CaseInsensitive) == 0) {
            current = AddressBookPerson{};
            current->source = source;
            current->filePath = filePath;
            continue;
        }
        if (!current)
            continue;
        if (property->name == QLatin1String("END")) {
            // Computed at END, since UID may come anywhere in the card. Without one, the second
            // finished card of /x/a.vcf is identified by "/x/a.vcf#1", so moving the file or
            // reordering its cards changes the id.
            const QString identity = current->uid.isEmpty() ? filePath + QLatin1Char('#') + QString::number(index) : current->uid;
            current->recordId = recordIdForUid(identity);
            people.append(*current);
            current.reset();
            ++index;
        } else if (property->name == QLatin1String("FN")) {
            current->formattedName = unescapeValue(property->value);
        } else if (property->name == QLatin1String("N")) {
            const QStringList parts = splitUnescaped(property->value, QLatin1Char(';'));
            current->lastName = unescapeValue(parts.value(0));
            current->firstName = unescapeValue(parts.value(1));
        } else if (property->name == QLatin1String("ORG")) {
            current->organization = unescapeValue(splitUnescaped(property->value, QLatin1Char(';')).value(0));
        } else if (property->name == QLatin1String("EMAIL")) {
            QString email = unescapeValue(property->value).trimmed();
            if (email.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive))
                email = email.mid(7);
            if (!email.isEmpty()) {
                // Both lists grow together, even for an empty label, so the same index finds an
                // address and its label.
                current->emails << email;
                current->emailLabels << labelOf(*property, {QStringLiteral("internet"), QStringLiteral("pref")});
            }
        } else if (property->name == QLatin1String("URL")) {
            const QString url = unescapeValue(property->value).trimmed();
            if (!url.isEmpty())
                current->urls.append({labelOf(*property, {}), url});
        } else if (property->name == QLatin1String("X-SOCIALPROFILE")) {
            const QString user = unescapeValue(property->value).trimmed();
            if (!user.isEmpty())
                current->socialProfiles.append({labelOf(*property, {}), user});
        } else if (property->name == QLatin1String("UID")) {
            current->uid = unescapeValue(property->value).trimmed();
        } else if (property->name == QLatin1String("PHOTO")) {
            current->imageData = photoData(*property);
        }
    }
    return people;
}

QString AddressBook::writePerson(const AddressBookPerson& given, const QString& source)
{
    AddressBookPerson person = given;
    if (person.uid.isEmpty())
        person.uid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString root = folder();
    const QString directory = source.isEmpty() ? root : Paths::confinedPath(root, source);
    // The file name comes from the UID: keep only characters that are safe in a name.
    QString name;
    // Only the file name is altered: a UID of "a/b:c" is stored in a_b_c.vcf, while the UID line
    // in the card keeps the original text, and so the record id stays the same.
    for (const QChar c : person.uid)
        name += (c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_')) ? c : QChar(QLatin1Char('_'));
    if (directory.isEmpty() || !Paths::makeDirectories(directory))
        return QString();
    const QString path = directory + QLatin1Char('/') + name + QStringLiteral(".vcf");

    // The two-argument arg() fills both places in one pass, so a last name that contains "%2" is
    // not taken for a placeholder.
    QStringList lines{QStringLiteral("BEGIN:VCARD"), QStringLiteral("VERSION:3.0"),
                      QStringLiteral("UID:") + escapeValue(person.uid),
                      QStringLiteral("N:%1;%2;;;").arg(escapeValue(person.lastName), escapeValue(person.firstName)),
                      QStringLiteral("FN:") + escapeValue(person.compositeName())};
    if (!person.organization.isEmpty())
        lines << QStringLiteral("ORG:") + escapeValue(person.organization);
    for (qsizetype i = 0; i < person.emails.size(); ++i) {
        // value(i) tolerates a label list shorter than the address list. A label "work" gives
        // EMAIL;TYPE=INTERNET,work: and labelOf skips the INTERNET part when the card is read.
        const QString label = labelParameter(person.emailLabels.value(i));
        lines << QStringLiteral("EMAIL;TYPE=INTERNET%1:").arg(label.isEmpty() ? QString() : QLatin1Char(',') + label) +
                     escapeValue(person.emails[i]);
    }
    for (const auto& url : person.urls) {
        const QString label = labelParameter(url.label);
        lines << (label.isEmpty() ? QStringLiteral("URL:") : QStringLiteral("URL;TYPE=%1:").arg(label)) + escapeValue(url.value);
    }
    for (const auto& profile : person.socialProfiles) {
        const QString label = labelParameter(profile.label);
        lines << (label.isEmpty() ? QStringLiteral("X-SOCIALPROFILE:") : QStringLiteral("X-SOCIALPROFILE;TYPE=%1:").arg(label)) +
                     escapeValue(profile.value);
    }
    if (!person.imageData.isEmpty()) {
        const bool png = person.imageData.startsWith("\x89PNG");
        const QString encoded = QString::fromLatin1(person.imageData.toBase64());
        const QString photo = QStringLiteral("PHOTO;ENCODING=b;TYPE=%1:").arg(png ? QStringLiteral("PNG") : QStringLiteral("JPEG")) + encoded;
        // Fold at 75 characters (in one pass: a photo of many megabytes is folded in linear time).
        QString folded;
        // Leaves room for a three-character break after each full 75: a photo line of 200
        // characters needs 2 breaks, 206 in all, and 200 + 6 + 3 = 209 is reserved.
        folded.reserve(photo.size() + photo.size() / 75 * 3 + 3);
        for (qsizetype at = 0; at < photo.size(); at += 75) {
            if (at > 0)
                folded += QStringLiteral("\r\n ");
            folded += QStringView(photo).mid(at, 75);
        }
        lines << folded;
    }
    lines << QStringLiteral("END:VCARD");
    if (!Paths::writeFileAtomically(path, (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8()))
        return QString();
    return path;
}
