#include "support/servers/LoginSite.h"

namespace test {

LoginSite::LoginSite(const QString& username, const QString& password)
    : username_(username)
    , password_(password)
{
    auto& s = http_.server();
    s.Get("/login-page", [this](const httplib::Request&, httplib::Response& res) {
        count(tokenPages_);
        res.set_content(std::string("<html><body><form><input type=\"hidden\" name=\"csrf\" value=\"") + kToken
                            + "\"></form></body></html>",
                        "text/html");
    });
    s.Post("/login", [this](const httplib::Request& req, httplib::Response& res) {
        {
            std::lock_guard lock(mutex_);
            ++logins_;
            lastLoginBody_ = QString::fromStdString(req.body);
        }
        const bool ok = QString::fromStdString(req.get_param_value("user")) == username_
                        && QString::fromStdString(req.get_param_value("pass")) == password_
                        && req.get_param_value("csrf") == kToken;
        if (ok) {
            res.set_header("Set-Cookie", std::string(kSessionCookie) + "=" + kSessionValue + "; Path=/");
            res.set_content("<html><body>Welcome back, " + req.get_param_value("user") + "</body></html>",
                            "text/html");
        } else {
            res.set_header("Set-Cookie", "visitor=1; Path=/");
            res.set_content("<html><body>Wrong password</body></html>", "text/html");
        }
    });
    s.Post(R"(/forced/(\d+))", [this](const httplib::Request&, httplib::Response& res) {
        count(forced_);
        res.set_content("ok", "text/plain");
    });
}

QVariantMap LoginSite::loginTemplate(const QString& name, int forcedLogins) const
{
    QVariantMap t{{"name", name},
                  {"host", "127.0.0.1"},
                  {"target", baseUrl() + "/login"},
                  {"method", "POST"},
                  {"user", "user"},
                  {"pass", "pass"},
                  {"url", "url"},
                  {"suffix", ""},
                  {"token_url", baseUrl() + "/login-page"},
                  {"tokens", QVariantMap{{"csrf", R"re(name="csrf" value="([^"]+)")re"}}}};
    QVariantList forced;
    for (int i = 1; i <= forcedLogins; ++i) {
        QVariantMap f = t;
        f.remove("token_url");
        f.remove("tokens");
        f["host"] = "localhost";
        f["target"] = baseUrl() + QStringLiteral("/forced/%1").arg(i);
        forced << f;
    }
    if (!forced.isEmpty())
        t["forceLogins"] = forced;
    return t;
}

} // namespace test
