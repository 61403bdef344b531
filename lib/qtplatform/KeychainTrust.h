#pragma once

// Makes Qt's default TLS configuration of the process trust the certificates
// of the system's keychains, and only those; returns how many it trusts. Every
// TLS connection made afterwards without a configuration of its own uses it.
int trustKeychainCertificates();
