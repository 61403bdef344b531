/*
 * Checks two kinds of response behind IHTTPResponse: a plain one that holds headers and a body,
 * and a decoding one that wraps it and gunzips the body on fetch. The helper decoded() stacks the
 * two, and a table of encodings shows which bodies are unpacked and which pass through as they
 * came. Fetching takes the body out, so a second fetch finds nothing.
 */
#include "network/http/DecodedHTTPResponse.h"
#include "network/http/Gzip.h"
#include "network/http/PlainHTTPResponse.h"
#include "support/ByteBufferText.h"
#include "support/GzipText.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace network {
namespace {

using testsupport::byteBufferOf;
using testsupport::gzipOf;
using testsupport::textOf;

std::unique_ptr<IHTTPResponse> decoded(const std::string& encoding, const std::string& body) {
    HTTPHeaderList headers;
    headers.Add("Content-Encoding", encoding);
    // The length is that of the body as sent, so for gzip data it counts the compressed bytes.
    headers.Add("Content-Length", std::to_string(body.size()));
    return std::make_unique<DecodedHTTPResponse>(std::make_unique<PlainHTTPResponse>(headers, byteBufferOf(body)),
                                                 1u << 20);
}

TEST(PlainHTTPResponse, HandsTheBodyOutOnceAndKeepsTheHeaders) {
    HTTPHeaderList headers;
    headers.Add("Set-Cookie", "a=1");
    headers.Add("set-cookie", "b=2");
    const IHTTPResponse::Body body = byteBufferOf("payload");
    PlainHTTPResponse response(headers, body);
    EXPECT_EQ(textOf(body), "payload");
    // Lookups ignore case: GetHeader gives the first match, GetHeaders the values of both
    // spellings in the order they were added.
    EXPECT_EQ(response.GetHeader("SET-COOKIE"), "a=1");
    EXPECT_EQ(response.GetHeaders("Set-Cookie"), (std::vector<std::string>{"a=1", "b=2"}));
    EXPECT_EQ(textOf(response.FetchBody()), "payload");
    EXPECT_TRUE(response.FetchBody().empty());
}

TEST(DecodedHTTPResponse, GunzipsOnlyAGzipBodyThatDecodes) {
    const std::string text = "the decoded body";
    const std::string gzip = gzipOf(text);
    const struct {
        std::string encoding;
        std::string body;
        std::string fetched;
    } cases[] = {
        {"GZIP", gzip, text},
        {"gzip", gzip, text},
        {"gzip", "not gzip data", "not gzip data"},
        {"deflate", gzip, gzip},
        {"x-gzip", gzip, gzip},
        {"gzip ", gzip, gzip},
        {"gzip;q=1", gzip, gzip},
    };
    // Just the bare word gzip, in upper or lower case, starts decoding. A trailing blank, a
    // parameter or the x- prefix leaves the compressed bytes alone, and a body that fails to
    // gunzip comes out unchanged instead of empty.
    for (const auto& c : cases) {
        auto response = decoded(c.encoding, c.body);
        EXPECT_EQ(textOf(response->FetchBody()), c.fetched) << c.encoding;
        // The headers describe the body as it was sent.
        EXPECT_EQ(response->GetHeader("content-encoding"), c.encoding);
        EXPECT_EQ(response->GetHeader("Content-Length"), std::to_string(c.body.size()));
        EXPECT_TRUE(response->FetchBody().empty()) << c.encoding;
    }
}

}  // namespace
}  // namespace network
