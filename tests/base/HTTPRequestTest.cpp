#include "support/TestServer.h"

#include "base/HTTPRequest.h"
#include "platform/Events.h"

#include <gtest/gtest.h>

#include <mutex>

namespace {

// What the server saw of the last request. Handlers run on the server's threads, so the record is
// read and written under a lock.
struct Seen {
    std::mutex mutex;
    std::string method, path, query, body;
    httplib::Headers headers;

    void record(const httplib::Request& req) {
        std::lock_guard lock(mutex);
        method = req.method;
        path = req.path;
        query.clear();
        for (const auto& [name, value] : req.params)
            query += name + "=" + value + ";";
        body = req.body;
        headers = req.headers;
    }
    bool has(const std::string& name) {
        std::lock_guard lock(mutex);
        return headers.find(name) != headers.end();
    }
    std::string header(const std::string& name) {
        std::lock_guard lock(mutex);
        const auto it = headers.find(name);
        return it == headers.end() ? "<none>" : it->second;
    }
    std::string get(std::string Seen::*field) {
        std::lock_guard lock(mutex);
        return this->*field;
    }
};

class HTTPRequestTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto echo = [this](const httplib::Request& req, httplib::Response& res) {
            seen.record(req);
            res.set_content("echo " + req.method, "text/plain");
        };
        http.server().Get("/echo", echo);
        http.server().Post("/echo", echo);
        http.server().Get("/status/(\\d+)", [](const httplib::Request& req, httplib::Response& res) {
            res.status = std::stoi(req.matches[1]);
            if (res.status != 204) // a 204 answer has no body
                res.set_content("status page", "text/plain");
        });
        http.server().Get(
            "/moved", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/echo?from=moved"); });
        http.server().Get("/nowhere", [](const httplib::Request&, httplib::Response& res) { res.status = 302; });
        http.server().Get("/big", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string(100000, 'x'), "text/plain");
        });
        http.start();
    }

    Seen seen;
    TestServer http;
};

} // namespace

TEST_F(HTTPRequestTest, GetSendsPathQueryPortAndFixedHeaders) {
    CHTTPRequest request;
    request.Url = http.url("/echo?a=1&b=x%20y#part");
    ASSERT_TRUE(request.Perform());
    EXPECT_EQ(request.StatusCode, 200);
    EXPECT_EQ(request.Data, "echo GET");
    EXPECT_EQ(request.ContentLength, 8);
    // The port written in the address is used (the server is not on 80) and the query goes along.
    EXPECT_EQ(seen.get(&Seen::path), "/echo");
    EXPECT_EQ(seen.get(&Seen::query), "a=1;b=x y;");
    EXPECT_FALSE(seen.has("User-Agent"));
    EXPECT_FALSE(seen.has("Referer"));
    EXPECT_FALSE(seen.has("Authorization"));
    EXPECT_FALSE(seen.has("Content-Type"));
    EXPECT_EQ(seen.header("Pragma"), "no-cache");
    EXPECT_EQ(seen.header("Cache-Control"), "no-cache");
    EXPECT_EQ(seen.header("Accept"), "*/*");

    // Blanks and bytes outside ASCII in an address arrive as written.
    request.Url = http.url("/echo?d=01.02.2024 10:30&n=Caf\xC3\xA9");
    ASSERT_TRUE(request.Perform());
    EXPECT_EQ(seen.get(&Seen::query), "d=01.02.2024 10:30;n=Caf\xC3\xA9;");
}

TEST(HTTPRequestRawTest, BodiesAndFormHeadersFollowMethodAndPostData) {
    RawServer raw;
    CHTTPRequest request;
    request.Url = raw.url("/form?x=1");
    request.Method = CHTTPRequest::mPost;
    request.PostData = "user=a+b&pw=x%26y";
    ASSERT_TRUE(request.Perform());
    EXPECT_EQ(request.Data, "ok");
    std::string sent = raw.lastRequest();
    EXPECT_EQ(sent.rfind("POST /form?x=1 HTTP/1.1\r\n", 0), 0u) << sent;
    EXPECT_NE(sent.find("\r\nContent-Type: application/x-www-form-urlencoded\r\n"), std::string::npos) << sent;
    EXPECT_NE(sent.find("\r\nContent-Length: 17\r\n"), std::string::npos) << sent;
    EXPECT_EQ(sent.find("Expect"), std::string::npos) << sent;
    EXPECT_EQ(sent.substr(sent.size() - 17), "user=a+b&pw=x%26y");

    // A POST without a body carries no form content type; its length says there is no body.
    request.PostData.clear();
    ASSERT_TRUE(request.Perform());
    sent = raw.lastRequest();
    EXPECT_EQ(sent.rfind("POST /form?x=1 HTTP/1.1\r\n", 0), 0u) << sent;
    EXPECT_EQ(sent.find("Content-Type"), std::string::npos) << sent;
    EXPECT_NE(sent.find("\r\nContent-Length: 0\r\n"), std::string::npos) << sent;

    // A GET with post data sends the body with its length, without the form content type.
    request.Method = CHTTPRequest::mGet;
    request.PostData = "q=1";
    ASSERT_TRUE(request.Perform());
    sent = raw.lastRequest();
    EXPECT_EQ(sent.rfind("GET /form?x=1 HTTP/1.1\r\n", 0), 0u) << sent;
    EXPECT_EQ(sent.find("Content-Type"), std::string::npos) << sent;
    EXPECT_NE(sent.find("\r\nContent-Length: 3\r\n"), std::string::npos) << sent;
    EXPECT_EQ(sent.substr(sent.size() - 7), "\r\n\r\nq=1");

    // Extra header lines and the referrer.
    request.PostData.clear();
    request.Headers = "X-One: 1\r\nX-Two: 2";
    request.Referrer = "http://example.invalid/start";
    ASSERT_TRUE(request.Perform());
    sent = raw.lastRequest();
    EXPECT_NE(sent.find("\r\nX-One: 1\r\nX-Two: 2\r\n"), std::string::npos) << sent;
    EXPECT_NE(sent.find("\r\nReferer: http://example.invalid/start\r\n"), std::string::npos) << sent;
    EXPECT_EQ(sent.find("Content-Length"), std::string::npos) << sent;
}

// A login form answered with a redirect, as the servers read it: after 301, 302 and 303 the next
// request is a GET that announces no body, after 307 and 308 the same POST with its body.
TEST(HTTPRequestRawTest, RedirectsAfterAPostChangeTheMethodOrRepeatTheBody) {
    const std::string form = "user=a+b&pw=x%26y";
    for (const int code : {301, 302, 303, 307, 308}) {
        RawServer raw({"HTTP/1.1 " + std::to_string(code) +
                       " Moved\r\nLocation: /home?step=2\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"});
        CHTTPRequest request;
        request.Url = raw.url("/login");
        request.Method = CHTTPRequest::mPost;
        request.PostData = form;
        ASSERT_TRUE(request.Perform()) << code;
        EXPECT_EQ(request.StatusCode, 200) << code;
        EXPECT_EQ(request.Data, "ok") << code;

        const std::vector<RawServer::Request> seen = raw.requests();
        ASSERT_EQ(seen.size(), 2u) << code;
        const RawServer::Request& login = seen[0];
        EXPECT_EQ(login.head.rfind("POST /login HTTP/1.1\r\n", 0), 0u) << login.head;
        EXPECT_NE(login.head.find("\r\nContent-Type: application/x-www-form-urlencoded\r\n"), std::string::npos)
            << login.head;
        EXPECT_NE(login.head.find("\r\nContent-Length: 17\r\n"), std::string::npos) << login.head;
        EXPECT_EQ(login.body, form);

        const RawServer::Request& next = seen[1];
        if (code == 307 || code == 308) {
            EXPECT_EQ(next.head.rfind("POST /home?step=2 HTTP/1.1\r\n", 0), 0u) << next.head;
            EXPECT_NE(next.head.find("\r\nContent-Type: application/x-www-form-urlencoded\r\n"), std::string::npos)
                << next.head;
            EXPECT_NE(next.head.find("\r\nContent-Length: 17\r\n"), std::string::npos) << next.head;
            EXPECT_EQ(next.body, form);
        } else {
            EXPECT_EQ(next.head.rfind("GET /home?step=2 HTTP/1.1\r\n", 0), 0u) << next.head;
            EXPECT_FALSE(next.hasHeader("Content-Type")) << code << "\n" << next.head;
            EXPECT_FALSE(next.hasHeader("Content-Length")) << code << "\n" << next.head;
            EXPECT_FALSE(next.hasHeader("Transfer-Encoding")) << code << "\n" << next.head;
            EXPECT_EQ(next.body, "");
        }
        EXPECT_TRUE(next.hasHeader("Pragma")) << next.head;
    }
}

TEST_F(HTTPRequestTest, BasicAuthorizationOnlyWithLoginAndPassword) {
    CHTTPRequest request;
    request.Url = http.url("/echo");
    request.Login = "user";
    request.Password = "pa:ss";
    ASSERT_TRUE(request.Perform());
    EXPECT_EQ(seen.header("Authorization"), "Basic dXNlcjpwYTpzcw==");

    request.Password.clear();
    ASSERT_TRUE(request.Perform());
    EXPECT_FALSE(seen.has("Authorization"));

    // Credentials written inside the address are not used.
    request.Login.clear();
    request.Url = "http://someone:secret@127.0.0.1:" + std::to_string(http.port()) + "/echo";
    ASSERT_TRUE(request.Perform());
    EXPECT_FALSE(seen.has("Authorization"));
}

TEST_F(HTTPRequestTest, StatusCodesRedirectsAndFailures) {
    CHTTPRequest request;
    for (int code : {204, 404, 405, 500}) {
        request.Url = http.url("/status/" + std::to_string(code));
        EXPECT_TRUE(request.Perform()) << code;
        EXPECT_EQ(request.StatusCode, code);
    }
    request.Url = http.url("/status/404");
    ASSERT_TRUE(request.Perform());
    EXPECT_EQ(request.Data, "status page");

    request.Url = http.url("/moved");
    ASSERT_TRUE(request.Perform());
    EXPECT_EQ(request.StatusCode, 200);
    EXPECT_EQ(seen.get(&Seen::query), "from=moved;");

    // A redirect without a target reaches the caller.
    request.Url = http.url("/nowhere");
    ASSERT_TRUE(request.Perform());
    EXPECT_EQ(request.StatusCode, 302);

    for (const char* address : {"file:///etc/passwd", "ftp://127.0.0.1/", "not an address", ""}) {
        request.Url = address;
        EXPECT_FALSE(request.Perform()) << address;
        EXPECT_EQ(request.StatusCode, 0);
        EXPECT_TRUE(request.Data.empty());
    }

    // Nobody listens on the port of a stopped server.
    int closedPort = 0;
    {
        TestServer gone;
        gone.start();
        closedPort = gone.port();
    }
    request.Url = "http://127.0.0.1:" + std::to_string(closedPort) + "/";
    EXPECT_FALSE(request.Perform());
    EXPECT_EQ(request.StatusCode, 0);
}

TEST_F(HTTPRequestTest, LargeBodiesAreReadWholeAndOversizedOnesFail) {
    CHTTPRequest request;
    request.Url = http.url("/big");
    ASSERT_TRUE(request.Perform());
    EXPECT_EQ(request.Data, std::string(100000, 'x'));
    EXPECT_EQ(request.Data.c_str()[request.Data.size()], '\0');

    request.MaxBodyBytes = 40000;
    EXPECT_FALSE(request.Perform());
    EXPECT_EQ(request.StatusCode, 200);
    EXPECT_EQ(request.Data, std::string(40000, 'x'));
}

TEST_F(HTTPRequestTest, CookiesLastForOneRequestObjectOnly) {
    TestServer site;
    site.server().Post("/login", [](const httplib::Request& req, httplib::Response& res) {
        res.set_header("Set-Cookie", "session=" + req.get_param_value("user") + "; Path=/");
        res.set_redirect("/account");
    });
    site.server().Get("/account", [](const httplib::Request& req, httplib::Response& res) {
        const std::string cookie = req.get_header_value("Cookie");
        res.set_content(cookie.empty() ? "login first" : "account of " + cookie, "text/plain");
    });
    site.start();

    CHTTPRequest first, second;
    first.Method = second.Method = CHTTPRequest::mPost;
    first.Url = second.Url = site.url("/login");
    first.PostData = "user=anna";
    second.PostData = "user=bert";
    // The login answers with a cookie and a redirect, which is followed as a GET with the cookie.
    ASSERT_TRUE(first.Perform());
    EXPECT_EQ(first.Data, "account of session=anna");
    ASSERT_TRUE(second.Perform());
    EXPECT_EQ(second.Data, "account of session=bert");

    first.Method = CHTTPRequest::mGet;
    first.PostData.clear();
    first.Url = site.url("/account");
    ASSERT_TRUE(first.Perform());
    EXPECT_EQ(first.Data, "account of session=anna");

    CHTTPRequest fresh;
    fresh.Url = site.url("/account");
    ASSERT_TRUE(fresh.Perform());
    EXPECT_EQ(fresh.Data, "login first");
}

TEST_F(HTTPRequestTest, CancelAndStallEndTheDownloadKeepingWhatWasRead) {
    TManualResetEvent cancel;
    TManualResetEvent release;
    const std::string block(1000, 'a');
    TestServer slow;
    // Sends one block, then holds the connection open until the test releases it.
    const auto dribble = [&](bool cancelAfterBlock) {
        return [&, cancelAfterBlock](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("text/plain",
                                             [&, cancelAfterBlock](size_t offset, httplib::DataSink& sink) {
                                                 if (offset == 0)
                                                     return sink.write(block.data(), block.size());
                                                 if (cancelAfterBlock)
                                                     cancel.Set();
                                                 release.Wait(10000);
                                                 return false;
                                             });
        };
    };
    slow.server().Get("/cancel", dribble(true));
    slow.server().Get("/stall", dribble(false));
    slow.start();

    CHTTPRequest request;
    request.CancelEvent = &cancel;
    request.Url = slow.url("/cancel");
    EXPECT_FALSE(request.Perform());
    // The server signals the cancel right after its first block: what arrived by then is kept.
    EXPECT_LE(request.Data.size(), block.size());
    EXPECT_EQ(request.Data, block.substr(0, request.Data.size()));

    // Once cancelled, nothing downloads.
    request.Url = http.url("/echo");
    EXPECT_FALSE(request.Perform());

    cancel.Reset();
    request.StallTimeoutMs = 300;
    request.Url = slow.url("/stall");
    EXPECT_FALSE(request.Perform());
    EXPECT_EQ(request.StatusCode, 200);
    release.Set();
}

TEST(HTTPRequestTlsTest, HttpsWithATrustedCertificateOnly) {
    TestServer secure(TestServer::Kind::Https);
    secure.server().Get(
        "/page", [](const httplib::Request&, httplib::Response& res) { res.set_content("secret page", "text/plain"); });
    secure.start();

    CHTTPRequest request;
    request.Url = secure.url("/page");
    EXPECT_FALSE(request.Perform()); // the system does not know the test's certificate
    EXPECT_EQ(request.StatusCode, 0);

    CHTTPRequest::SetTrustedCertificates(TestServer::certificateFile());
    const bool trusted = request.Perform();
    CHTTPRequest::SetTrustedCertificates("");
    ASSERT_TRUE(trusted);
    EXPECT_EQ(request.StatusCode, 200);
    EXPECT_EQ(request.Data, "secret page");
}
