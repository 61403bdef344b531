#pragma once

#include "network/async/AsyncService.h"
#include "network/environment/EventLoopEnvironment.h"
#include "network/factory/INetworkFactory.h"

#include "support/NetworkNamespace.h"
#include "support/TempDir.h"
#include "support/TestCertificates.h"
#include "support/WaitFor.h"
#include "support/macos/ScopedMacosSettings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>

namespace extension {

// The skeleton's environment, trusting a test CA whose server certificate
// names localhost and 127.0.0.1, polled by the test as the scheduler's tick
// polls it. With a network of its own the test thread, the environment and
// the peers the test starts live in a network namespace of the test's own,
// where a peer may listen on a fixed port.
class EnvironmentTest : public testing::Test {
protected:
    explicit EnvironmentTest(bool ownNetwork = false)
        : _maker(_dir.file("pki")),
          _sources("", _dir.file("cas")),
          _root(_maker.selfSigned("root", testsupport::CertificateSpec::authority("Quillon Environment Test CA"))),
          _server(_maker.issue("server", testsupport::CertificateSpec::server("localhost", {"localhost"}, {"127.0.0.1"}),
                               _root)) {
        std::filesystem::create_directories(_dir.file("cas"));
        std::filesystem::copy_file(_root.certificate, _dir.file("cas/root.pem"));
        if (ownNetwork) {
            _namespace = std::make_unique<testsupport::NetworkNamespace>();
            _namespace->ip({"link", "set", "lo", "up"});
            _inside = std::make_unique<testsupport::ScopedThreadNamespace>(_namespace->path());
        }
        // The trust store is read when the factory makes its TLS context.
        _environment = std::make_shared<EventLoopEnvironment>();
    }

    // Operations still pending hold their sockets, which hold the loop: the
    // loop goes with them once the environment has let go of the factory.
    ~EnvironmentTest() override {
        const auto service = _environment->GetJobService();
        _environment.reset();
        service->Terminate();
    }

    bool poll(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        return testsupport::waitFor(
            [&] {
                _environment->PollEventLoop();
                return done();
            },
            limit);
    }

    std::shared_ptr<network::INetworkFactory> factory() { return _environment->GetNetworkFactory(); }

    testsupport::TempDir _dir;
    testsupport::TestCertificateMaker _maker;
    testsupport::ScopedCertificateSources _sources;
    testsupport::TestCertificate _root;
    testsupport::TestCertificate _server;
    std::unique_ptr<testsupport::NetworkNamespace> _namespace;
    std::unique_ptr<testsupport::ScopedThreadNamespace> _inside;
    std::shared_ptr<EventLoopEnvironment> _environment;
};

}  // namespace extension
