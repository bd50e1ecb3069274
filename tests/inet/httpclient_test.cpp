#include "httpclient.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "http_peer.h"
#include "scripted_server.h"

namespace {

using namespace support;
using namespace std::string_literals;

const std::string ok = "HTTP/1.1 200 OK\r\n", sized = ok + "Content-Length: ";

std::string partHead(const char* boundary, const char* name) {
    return "--"s + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n";
}

TEST(HttpForm, EncodesTexts) {
    const std::tuple<std::string, unsigned int, std::string> cases[] = {
        {"AZ az09*-.@_", 0, "AZ+az09*-.@_"},
        {"/:`{~\x01\x7F\x80\xFF", 0, "%2F%3A%60%7B%7E%01%7F%80%FF"},
        {"abcdef", 2, "abc%0D%0Ade%0D%0Af"},
        {"&&&&", 1, "%26%26%0D%0A%26%0D%0A%26%0D%0A"},
    };
    for (const auto& [text, lineLen, expected] : cases) {
        char* const encoded = HttpClient::strToHttp(text.c_str(), lineLen);
        EXPECT_EQ(encoded, expected);
        free(encoded);
    }
}

TEST(HttpForm, JoinsValuesAndRawBytes) {
    const unsigned char raw[] = "raw\0x";
    HttpClient http(nullptr);
    EXPECT_EQ(http.AddPostValueBinary(raw, 3) + http.AddPostValueBinary(raw + 3, 3), 3u + 6);
    EXPECT_EQ(+http.requestBodyCapacity, 13u + 16);
    EXPECT_EQ(std::string(http.requestBody, 7), "raw\0x\0\0"s);
    // A form value goes by the text, which ends at the first zero byte.
    EXPECT_EQ(http.AddPostValue("b c", "&", 0), 11u);
    EXPECT_EQ(http.AddPostValueDirect("12", "123456"), 21u);
    EXPECT_EQ(http.AddPostValueDirect("", ""), 23u);
    EXPECT_EQ(+http.requestBodyCapacity, 29u + 2 * 31);
    EXPECT_STREQ(http.requestBody, "raw&b+c=%26&12=123456&=");
    EXPECT_EQ(http.AddPostValueBinary(raw, ~0u), 0u); // more than a body may have
    EXPECT_EQ(http.AddPostValueDirect("c", "3"), 3u);
}

// The converted value is limited to twice its length and 9, and a byte above 0x7F takes six.
TEST(HttpForm, BuildsPartsAndCutsConvertedValues) {
    const std::string six = "\xFD\xBF\xBF\xBF\xBF\xA4", three = "\xE4\xE4\xE4";
    HttpClient http(nullptr);
    http.SetMultipartFormData();
    std::string parts = partHead(http.boundary, "&") + six + six.substr(0, 5) + "\r\n";
    EXPECT_EQ(http.AddPostValue("&", three.c_str(), 1), parts.size()); // the third does not fit
    EXPECT_EQ(+http.requestBodyCapacity, 40u + 2 * (1 + 6 + 66));
    parts += partHead(http.boundary, "r") + three + "\r\n";
    EXPECT_EQ(http.AddPostValueDirect("r", three.c_str()), parts.size());
    parts += partHead(http.boundary, "&") + six + six + six + "a\r\n"; // 19 fit
    EXPECT_EQ(http.AddPostValue("&", (three + "ab").c_str(), 1), parts.size());
    EXPECT_EQ(std::string(http.requestBody), parts);
}

TEST(HttpRequest, IsWritten) {
    const std::string agent(9000, 'a'), line = " HTTP/1.0\r\nAccept: */*\r\n";
    const std::string host = "Host: " + std::string(192, 'h'); // a line has 200 characters
    HttpClient http(nullptr);
    const int peer = connectPeer(*http.tcp);
    strcpy(http.tcp->hostName, "server");
    strcpy(http.host, "server");
    // A host of one's own, the proxy, the port; the method, the path; the request.
    const std::tuple<const char*, const char*, unsigned int, unsigned int, const char*, std::string>
        cases[] = {
            {nullptr, "", 8080, 1, "//a", "GET //a" + line + "Host: server:8080"},
            {nullptr, "", 80, 3, "a", "GET /a" + line + "Host: server"},
            {nullptr, "p", 81, 1, "/a", "GET http://server:81/a" + line + "Host: server:81"},
            {nullptr, "p", 80, 1, nullptr, "GET http://server/" + line + "Host: server"},
            {"Host:", "", 80, 1, "", "GET /" + line + "Host: "},
            {host.c_str(), "", 80, 1, "", "GET /" + line + host.substr(0, 197)},
            {"host:xyz", "", 80, 2, "", "POST /" + line + "Host: yz\r\nContent-length: 0"},
        };
    for (const auto& [given, proxy, port, method, path, expected] : cases) {
        http.AddHeaderStr(given);
        strcpy(http.proxyHost, proxy);
        http.port = http.tcp->port = port;
        EXPECT_EQ(http.send(method, path), 1);
        EXPECT_EQ(sentTo(peer), expected + "\r\n\r\n");
    }
    http.userAgent = strdup(agent.c_str());
    http.contentType = strdup("type");
    http.AddHeaderStr("Hosts: 2");
    http.SetBasicAuthentication("Aladdin", "open sesame");           // of RFC 7617, section 2
    http.SetBasicAuthentication("u", std::string(189, 'p').c_str()); // one too many
    http.AddPostValueDirect("a", "1");
    http.errorText[0] = '!'; // of an earlier failure
    http.send(2, "/");
    EXPECT_STREQ(http.errorText, "");
    EXPECT_EQ(sentTo(peer), "POST /" + line + "User-Agent: " + agent +
                                "\r\nHost: yz\r\nHosts: 2\r\n"
                                "Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n"
                                "Content-Type: type\r\nContent-length: 3\r\n\r\na=1");
    close(peer);
}

TEST(HttpExchange, PostsPartsWithOneBoundary) {
    const unsigned char raw[] = {0, 'x'};
    ScriptedServer server({{readRequest(), sendBytes(ok + "\r\nhi")}});
    HttpClient http(nullptr);
    http.Connect("127.0.0.1", server.port(), 0);
    strcpy(http.boundary, "1234567890");
    http.contentType = strdup("own/type");
    http.AddHeaderStr("Host: h");
    http.SetMultipartFormData();
    http.AddPostValue("n", "v", 0);
    http.AddPostValueBinary(raw, sizeof raw);
    EXPECT_EQ(http.Post("/p"), 1);
    EXPECT_EQ(
        server.received(0),
        "POST /p HTTP/1.0\r\nAccept: */*\r\nHost: h\r\n"
        "Content-Type: multipart/form-data; boundary=1234567890\r\nContent-length: 80\r\n\r\n" +
            partHead("1234567890", "n") + "v\r\n\0x--1234567890--`\r\n"s);
    EXPECT_NE(http.boundary, "1234567890"s);
    EXPECT_TRUE(http.multipart == 0 && http.contentType == nullptr && http.requestBody == nullptr);
}

// How often an exchange is repeated depends on what came and on whether the connection stands.
TEST(HttpExchange, IsRepeatedOverANewConnection) {
    const auto playing = [](const std::string& answer, const Step& end = sendBytes("")) {
        return Script{readRequest(), sendBytes(answer), end};
    };
    const std::string cut = sized + "3\r\n\r\nhi", odd = "HTTP/1.0 abc No idea\r\n\r\nhi";
    const std::string all = ok + "\r\n" + std::string(1000000 - ok.size() - 2, 'x');
    const Script silent = playing(""), good = playing(sized + "2\r\n\r\nhi");
    // All of the scripts are to be played; then a connection may have been refused.
    const std::tuple<bool, std::vector<Script>, int, const char*> cases[] = {
        {false, {silent, silent, good}, 1, ""},
        {false, {playing(cut, readToEnd()), good}, 1, ""}, // stalled
        {false, {silent}, 0, "TCP Connect failed"},
        {false, {playing(odd), playing(odd)}, 1, "HTTP Error :  No idea"},
        {false, {playing(all)}, 1, ""},
        {false, {playing(all + "x", readToEnd())}, 0, ""}, // more than a million
        {true, {silent, good}, 1, ""},
        {true, {playing(cut)}, 0, ""},
    };
    const std::string form = "Content-Type: application/x-www-form-urlencoded\r\n";
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        const auto& [post, scripts, result, errorText] = cases[i];
        ScriptedServer server(scripts);
        HttpClient http(nullptr);
        http.tcp->timeout = 1;
        http.Connect("127.0.0.1", server.port(), 0);
        http.AddPostValueDirect("n", std::string(200000, 'v').c_str());
        EXPECT_EQ(post ? http.Post("/x") : http.Get("/x"), result);
        EXPECT_STREQ(http.errorText, errorText);
        http.tcp->Disconnect();
        EXPECT_EQ(server.wait(), ""); // each request came whole
        EXPECT_EQ(server.received(scripts.size() - 1).find(form) != form.npos, post);
    }
}

// What an exchange left: its result, the status, the body with the length that it is said to have,
// and 1 where the client did not read on until the connection ended.
using Outcome = std::tuple<int, unsigned int, std::string, int>;

// Lets the client receive the pieces, one by one, and then the end of the connection.
Outcome receive(HttpClient& http, const std::vector<std::string>& pieces) {
    close(connectPeer(*http.tcp, pieces));
    const int result = http.receiveWait();
    const unsigned int status = http.statusCode, length = http.bodyLength;
    EXPECT_TRUE(http.body == nullptr ? length == 0 : http.body[length] == '\0');
    return {result, status, http.body == nullptr ? "none" : std::string(http.body, length),
            http.tcp->connected};
}

TEST(HttpResponse, IsTakenApart) {
    const std::string interim = "HTTP/1.1 100 Continue\r\n\r\n", close = "connection: Close";
    const std::string hidden = ok + "A: \0\r\nContent-Length: 1\r\n\r\nhi"s;
    const std::string zeros(28, '0'), more(225, '0'), hiho = "2\r\n\r\nhiho";
    const std::tuple<const char*, std::string, Outcome> cases[] = {
        {"other interim response", "http/1.1 102 X\r\n\r\n" + ok + "\r\nhi", {1, 200, "hi", 0}},
        {"only one is skipped", interim + interim + ok + "\r\n", {1, 100, ok + "\r\n", 0}},
        {"length and nothing behind LF LF", "HTTP/1 200\nContent-Length: 0\n\n", {1, 0, "", 0}},
        {"length 0 and surplus", sized + "0\r\n\r\nhi", {1, 200, "", 1}},
        {"body cut short", ok + "CONTENT-length: 4\r\n\r\nhi", {0, 200, "hi\0\0"s, 0}},
        {"length without the blank", ok + "Content-Length:1\r\n\r\nhi", {1, 200, "hi", 0}},
        {"no body, no intent", ok + "\r\n", {0, 200, "", 0}},
        {"no body, closed by intent", ok + close + "\r\n\r\n", {1, 200, "", 0}},
        {"length negative", sized + "-1\r\n\r\nhi", {0, 200, "none", 1}},
        {"length above the limit", sized + "1000001\r\n\r\nhi", {0, 200, "none", 1}},
        {"length hidden by a zero", hidden, {1, 200, "hi", 0}},
        // The search for the end takes a length of up to 29 characters, the body one of 254.
        {"length of 29", sized + zeros + hiho, {1, 200, "hi", 1}},
        {"length of 30", sized + "0" + zeros + hiho, {1, 200, "hi", 0}},
        {"length of 254", sized + more + zeros + hiho, {1, 200, "hi", 0}},
        {"length of 255", sized + "0" + more + zeros + hiho, {1, 200, "hiho", 0}},
    };
    for (const auto& [name, answer, expected] : cases) {
        TcpClient borrowed;
        HttpClient http(&borrowed);
        EXPECT_EQ(receive(http, {answer}), expected) << name;
    }
}

TEST(HttpResponse, DoesNotDependOnHowTheBytesArrive) {
    HttpClient http(nullptr);
    for (const std::string end : {"\r\n", "\n", "\n\r", "\r"}) {
        const std::string answer =
            "HTTP/1.1 200 OK" + end + "Content-Length: 5" + end + end + "hello";
        for (std::size_t at = 0; at < answer.size(); ++at) {
            const std::string first = answer.substr(0, at);
            EXPECT_EQ(receive(http, {first, answer.substr(at)}), Outcome(1, 200, "hello", 1));
            EXPECT_EQ(std::get<0>(receive(http, {first})), 0) << first;
        }
    }
}

} // namespace
