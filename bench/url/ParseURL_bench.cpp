// Parsing realistic URLs: ParseURL (with Normalize and SetDefaultPort, as the
// transport's callers do) beside QUrl, measured in the same run.
#include "network/url/URL.h"

#include <QString>
#include <QUrl>
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

const std::vector<std::string>& urls() {
    static const std::vector<std::string> list = {
        "https://backend.kelvoro.example/Unattended/api/RequestMiddenToken",
        "https://logs.kelvoro.example/api/sendEvents",
        "wss://ws-eu3.kelvoro.example:443/session/socket?sessionId=8f3c2a91&token=a1B2c3D4e5F6",
        "https://files.kelvoro.example/Transfer/Upload?guid=5b1f0c7e-93a2-4d7b-b0c1-6e2f9a8d4c11",
        "https://files.kelvoro.example/Transfer/Download?guid=0d6a4e2b-71c8-4f95-a3e0-2b9c7d5f1e84",
        "http://10.20.30.40:8080/proxy.pac",
        "https://crash.kelvoro.example/api/dump?token=ZXlKaGJHY2lPaUpJVXpJMU5pSXNJblI1Y0NJNklrcFhWQ0o5",
        "https://cdn.kelvoro.example/applets/2024.05.1/QuillonApplet.zip#sha256",
        "http://update.kelvoro.example/mac/appcast.xml?channel=stable&arch=x86_64&os=10.13.6",
        "https://backend.kelvoro.example/api/v2/devices/register?company=acme%20corp&name=Jane%27s%20Mac",
    };
    return list;
}

void ParseURL_Ours(benchmark::State& state) {
    for (auto _ : state) {
        for (const auto& text : urls()) {
            network::URL url;
            benchmark::DoNotOptimize(network::ParseURL(text, url));
            url.Normalize();
            url.SetDefaultPort();
            benchmark::DoNotOptimize(url);
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * urls().size()));
}

// QUrl is given the text as a QString already, so the figure leaves out the
// UTF-8 conversion a caller holding std::string would pay on top.
void ParseURL_QUrl(benchmark::State& state) {
    std::vector<QString> texts;
    for (const auto& text : urls()) {
        texts.push_back(QString::fromStdString(text));
    }
    for (auto _ : state) {
        for (const auto& text : texts) {
            QUrl url(text);
            benchmark::DoNotOptimize(url.isValid());
            benchmark::DoNotOptimize(url.host());
            benchmark::DoNotOptimize(url.port(80));
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * texts.size()));
}

}  // namespace

BENCHMARK(ParseURL_Ours);
BENCHMARK(ParseURL_QUrl);
BENCHMARK_MAIN();
