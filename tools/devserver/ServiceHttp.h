#pragma once
// A service fake served over cpp-httplib: the request as the fake sees it, and the fake's reply written back.
// The devserver mounts its fakes under "/svc/<name>/"; a test can also serve one fake alone on its own port.
#include "ServiceFake.h"

#include <httplib.h>

#include <string>

namespace devserver {

using FormFields = QList<QPair<QString, QString>>;

// The fields of a query or an "application/x-www-form-urlencoded" body, in order, "+" read as a space.
void parseForm(const QByteArray& text, FormFields& out);

// Header values never carry line breaks (no header injection from stored or received text).
std::string headerSafe(const QString& s);

// The header a server's pre-routing step moves a form's content type to, so that the library leaves large forms
// alone; `serviceRequest` moves it back.
inline constexpr const char* kKeptContentType = "x-stw-form-content-type";

// The request as a fake sees it: `path` below the mount point, `mountUrl` the mount point as the client
// addressed it ("http://<host>/svc/<name>", or a lone fake's "http://127.0.0.1:<port>").
ServiceRequest serviceRequest(const httplib::Request& req, const QString& path, const QString& mountUrl);

void writeServiceReply(const ServiceReply& reply, httplib::Response& res);

} // namespace devserver
