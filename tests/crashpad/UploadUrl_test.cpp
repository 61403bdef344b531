#include "crashpad/handler/UploadUrl.h"

#include <gtest/gtest.h>

namespace {

TEST(UploadUrl, TakesAddressesApart) {
    const struct {
        const char* url;
        bool tls;
        const char* host;
        const char* port;
        const char* target;
        const char* redacted;
    } cases[] = {
        {"https://logs.example.com/api/dump?token=T", true, "logs.example.com", "443", "/api/dump?token=T",
         "https://logs.example.com/api/dump"},
        {"http://127.0.0.1:8080/api/dump?token=T", false, "127.0.0.1", "8080", "/api/dump?token=T",
         "http://127.0.0.1:8080/api/dump"},
        // A base address ending in a slash keeps its doubled slash.
        {"HTTPS://h.example//api/dump?token=T", true, "h.example", "443", "//api/dump?token=T",
         "https://h.example//api/dump"},
        {"http://[::1]:9000?token=T#frag", false, "::1", "9000", "/?token=T", "http://[::1]:9000/"},
        {"http://h.example:80", false, "h.example", "80", "/", "http://h.example/"},
        {"https://h.example:/x", true, "h.example", "443", "/x", "https://h.example/x"},
        // Bytes a request line must not hold are percent-encoded, so a token
        // cannot end the line and add headers of its own.
        {"http://h.example/api/dump?token=abc HTTP/1.1\r\nX-Injected: yes", false, "h.example", "80",
         "/api/dump?token=abc%20HTTP/1.1%0D%0AX-Injected:%20yes", "http://h.example/api/dump"},
        {"http://h.example/p\xC3\xA4th\x7F?t=\"<[x]>\"|\\^`{}", false, "h.example", "80",
         "/p%C3%A4th%7F?t=%22%3C%5Bx%5D%3E%22%7C%5C%5E%60%7B%7D", "http://h.example/p%C3%A4th%7F"},
        // Escapes stay as they are; a "%" that starts none is encoded.
        {"http://h.example/%41%zz%4?t=%", false, "h.example", "80", "/%41%25zz%254?t=%25", "http://h.example/%41%25zz%254"},
    };
    for (const auto& c : cases) {
        const auto url = crashpad::handler::parseUploadUrl(c.url);
        ASSERT_TRUE(url) << c.url;
        EXPECT_EQ(url->tls, c.tls) << c.url;
        EXPECT_EQ(url->host, c.host) << c.url;
        EXPECT_EQ(url->port, c.port) << c.url;
        EXPECT_EQ(url->target, c.target) << c.url;
        EXPECT_EQ(url->redacted(), c.redacted) << c.url;
    }
}

TEST(UploadUrl, RefusesWhatItCannotPost) {
    for (const char* url : {"", "logs.example.com/api/dump", "ftp://h.example/x", "http:///x", "http://:80/x",
                            "http://user:pw@h.example/x", "http://h.example:0/x", "http://h.example:70000/x",
                            "http://h.example:8o/x", "http://[::1/x", "http://[::1]x/",
                            // Hosts that would not read again from the address they give.
                            "http://[[]/", "http://[]/", "http://[x]/", "http://[1.2.3.4]/", "http://h example/",
                            "http://h\r\nX: y/", "http://h%41/", "http://h\"/", "http://h[/"}) {
        EXPECT_FALSE(crashpad::handler::parseUploadUrl(url)) << url;
    }
    for (const std::string& url : {std::string("http://h.e\0x.com/", 17), std::string("http://[::1\0x]/", 16)}) {
        EXPECT_FALSE(crashpad::handler::parseUploadUrl(url)) << "a zero byte in the host";
    }
}

}  // namespace
