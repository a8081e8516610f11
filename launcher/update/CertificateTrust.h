#pragma once

//! Makes every TLS connection of the launcher trust the certificate authorities that the
//! system's TLS library trusts by default (on POSIX OpenSSL's file, which SSL_CERT_FILE
//! names), beside the toolkit's own; certificates are always checked, never waved through.
void trustDefaultCertificateAuthorities();
