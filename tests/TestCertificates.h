/*
 * Builds a two-step chain of trust for a TLS server on the loopback address. Two fresh keys are
 * generated, the authority's certificate signs itself, and it then issues the server's
 * certificate. The order matters, because the second certificate takes its issuer name and key
 * identifier from the first. The OpenSSL objects live only as long as the call, and the caller
 * receives plain strings.
 */
#pragma once

#include <juce_core/juce_core.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

/** A certificate authority of the test's own and a server certificate it signed for 127.0.0.1,
    all as PEM text, made with OpenSSL for each test (P-256 keys, valid for a day). */
namespace TestCertificates
{
    struct Set
    {
        juce::String authority;   // the authority's certificate
        juce::String certificate; // the server's certificate
        juce::String key;         // the server's private key
    };

    namespace detail
    {
        using Key = std::unique_ptr<EVP_PKEY, decltype (&EVP_PKEY_free)>;
        using Certificate = std::unique_ptr<X509, decltype (&X509_free)>;

        template <typename Write>
        juce::String pem (Write&& write)
        {
            std::unique_ptr<BIO, decltype (&BIO_free)> bio (BIO_new (BIO_s_mem()), &BIO_free);
            write (bio.get());
            char* data = nullptr;
            const auto length = BIO_get_mem_data (bio.get(), &data);
            // data points into memory that the BIO owns, so the text must be copied into the
            // String before bio is freed on return.
            return juce::String::fromUTF8 (data, (int) length);
        }

        inline void addExtension (X509* certificate, X509* issuer, int nid, const char* value)
        {
            X509V3_CTX context;
            X509V3_set_ctx_nodb (&context);
            // Values such as "hash" and "keyid" are worked out from these two certificates, so the
            // subject needs its public key, and the issuer its key identifier, before this runs.
            X509V3_set_ctx (&context, issuer, certificate, nullptr, nullptr, 0);
            auto* extension = X509V3_EXT_conf_nid (nullptr, &context, nid, value);
            X509_add_ext (certificate, extension, -1);
            // X509_add_ext stores a copy, so this one still has to be freed here.
            X509_EXTENSION_free (extension);
        }

        /** A certificate for key, signed by issuerKey; a null issuer makes it self-signed. */
        inline Certificate make (EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey, long serial,
                                 std::initializer_list<std::pair<int, const char*>> extensions)
        {
            Certificate certificate (X509_new(), &X509_free);
            auto* c = certificate.get();
            // Versions count from zero: 2 means X.509 version 3, which extensions require.
            X509_set_version (c, 2);
            ASN1_INTEGER_set (X509_get_serialNumber (c), serial);
            // Starting an hour in the past tolerates small clock differences.
            X509_gmtime_adj (X509_getm_notBefore (c), -3600);
            X509_gmtime_adj (X509_getm_notAfter (c), 86400);
            X509_set_pubkey (c, key);
            X509_NAME_add_entry_by_txt (X509_get_subject_name (c), "CN", MBSTRING_ASC,
                                        reinterpret_cast<const unsigned char*> (commonName), -1, -1, 0);
            // A self-signed certificate copies its own subject here, so the subject must be set
            // first.
            X509_set_issuer_name (c, X509_get_subject_name (issuer != nullptr ? issuer : c));

            for (const auto& [nid, value] : extensions)
                addExtension (c, issuer != nullptr ? issuer : c, nid, value);

            // Signing comes last, because the signature covers every field and extension set
            // above.
            X509_sign (c, issuerKey, EVP_sha256());
            return certificate;
        }
    }

    inline Set make()
    {
        using namespace detail;
        Key authorityKey (EVP_EC_gen ("P-256"), &EVP_PKEY_free);
        Key serverKey (EVP_EC_gen ("P-256"), &EVP_PKEY_free);

        const auto authority = make (authorityKey.get(), "velmo test authority", nullptr, authorityKey.get(), 1,
                                     { { NID_basic_constraints, "critical,CA:TRUE" },
                                       { NID_key_usage, "critical,keyCertSign,cRLSign" },
                                       { NID_subject_key_identifier, "hash" } });
        // Clients that connect to an address check it against the IP entry of the alternative
        // name.
        const auto server = make (serverKey.get(), "127.0.0.1", authority.get(), authorityKey.get(), 2,
                                  { { NID_basic_constraints, "CA:FALSE" },
                                    { NID_subject_alt_name, "IP:127.0.0.1" },
                                    { NID_ext_key_usage, "serverAuth" },
                                    { NID_authority_key_identifier, "keyid" } });

        Set set;
        set.authority = pem ([&] (BIO* b) { PEM_write_bio_X509 (b, authority.get()); });
        set.certificate = pem ([&] (BIO* b) { PEM_write_bio_X509 (b, server.get()); });
        set.key = pem ([&] (BIO* b) { PEM_write_bio_PrivateKey (b, serverKey.get(), nullptr, nullptr, 0, nullptr, nullptr); });
        return set;
    }
}
