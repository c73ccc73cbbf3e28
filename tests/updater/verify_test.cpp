#include <gtest/gtest.h>
#include <sodium.h>

#include <string>

#include "support/test_support.hpp"
#include "updater/update_verify.hpp"
#include "updater_fixtures.hpp"

namespace vorlami {
namespace {

std::string from_hex(std::string_view hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  return out;
}

Bytes32 key_from_hex(std::string_view hex) {
  const std::string bytes = from_hex(hex);
  Bytes32 key{};
  for (std::size_t i = 0; i < 32; ++i) key[i] = static_cast<std::uint8_t>(bytes[i]);
  return key;
}

// RFC 8032, section 7.1, tests 1 to 3: the key pair from the secret seed, the signature, and its
// verification.
TEST(Ed25519, Rfc8032Vectors) {
  struct Vector {
    const char* secret;
    const char* public_key;
    const char* message;
    const char* signature;
  };
  const Vector vectors[] = {
      {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
       "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
       "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf"
       "5f0"
       "595bbe24655141438e7a100b"},
      {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
       "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
       "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2"
       "eae"
       "b4302aeeb00d291612bb0c00"},
      {"c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
       "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
       "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c1"
       "5e9"
       "716ed28dc027beceea1ec40a"},
  };
  ASSERT_GE(sodium_init(), 0);
  for (const auto& v : vectors) {
    const std::string seed = from_hex(v.secret);
    Bytes32 pk{};
    std::array<unsigned char, 64> sk{};
    crypto_sign_seed_keypair(pk.data(), sk.data(), reinterpret_cast<const unsigned char*>(seed.data()));
    EXPECT_EQ(pk, key_from_hex(v.public_key)) << v.secret;

    const std::string message = from_hex(v.message);
    std::array<unsigned char, 64> sig{};
    crypto_sign_detached(sig.data(), nullptr, reinterpret_cast<const unsigned char*>(message.data()),
                         message.size(), sk.data());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(sig.data()), 64), from_hex(v.signature));

    const std::string signature = from_hex(v.signature);
    EXPECT_TRUE(ed25519_verify(pk, message, signature)) << v.secret;
    EXPECT_FALSE(ed25519_verify(pk, message + "x", signature)) << v.secret;
    std::string flipped = signature;
    flipped[5] = static_cast<char>(flipped[5] ^ 1);
    EXPECT_FALSE(ed25519_verify(pk, message, flipped)) << v.secret;
    EXPECT_FALSE(ed25519_verify(pk, message, signature.substr(0, 63))) << v.secret;
  }
}

TEST(Ed25519, KeyThatIsNoPointVerifiesNothing) {
  test::TestSigner signer;
  const std::string sig = signer.sign_raw("m");
  EXPECT_TRUE(ed25519_verify(signer.public_key, "m", sig));
  Bytes32 bad{};
  bad.fill(0xff);
  EXPECT_FALSE(ed25519_verify(bad, "m", sig));
}

class Signatures : public test::UpdaterTest {};

TEST_F(Signatures, TableOfEncodingsAndMessages) {
  const std::string sha = test::sha256_hex("installer");
  const std::string raw = signer.sign_raw(signed_release_message("1.2.0", sha));
  // Standard base64 of 64 bytes ends in "==" after a character whose low four bits are unused; setting one
  // of them makes the padding non-canonical.
  std::string noncanonical = test::base64(raw, true);
  {
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    char& c = noncanonical[noncanonical.size() - 3];
    c = alphabet[alphabet.find(c) | 1];
  }
  struct Case {
    const char* what;
    std::string version;
    std::string sha256;
    std::string signature;
    bool valid;
  };
  const Case cases[] = {
      {"url-safe without padding", "1.2.0", sha, test::base64(raw, false), true},
      {"standard with padding", "1.2.0", sha, test::base64(raw, true), true},
      {"63 bytes", "1.2.0", sha, test::base64(raw.substr(0, 63), false), false},
      {"65 bytes", "1.2.0", sha, test::base64(raw + "x", false), false},
      {"other version", "1.2.1", sha, test::base64(raw, false), false},
      {"other hash", "1.2.0", test::sha256_hex("other"), test::base64(raw, false), false},
      {"upper-case hash text", "1.2.0",
       [&] {
         std::string up = sha;
         for (char& ch : up) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
         return up;
       }(),
       test::base64(raw, false), false},
      {"non-canonical padding", "1.2.0", sha, noncanonical, false},
      {"not base64", "1.2.0", sha, "!!!!", false},
      {"empty", "1.2.0", sha, "", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(verify_update_signature(c.version, c.sha256, c.signature), c.valid) << c.what;
}

TEST_F(Signatures, TheBuiltInKeyIsNotTheTestKey) {
  const std::string sha = test::sha256_hex("installer");
  const std::string sig = signer.sign_release("1.2.0", sha);
  EXPECT_TRUE(verify_update_signature("1.2.0", sha, sig));
  set_signer_key_tables(std::nullopt);
  EXPECT_FALSE(verify_update_signature("1.2.0", sha, sig));
  // The built-in tables make a valid point, so the key can verify real releases.
  const auto& t = builtin_signer_key_tables();
  const Bytes32 key = xor_32_bytes(t.a, t.b);
  EXPECT_NE(key, Bytes32{});
  unsigned char curve[32];
  EXPECT_EQ(crypto_sign_ed25519_pk_to_curve25519(curve, key.data()), 0);
}

TEST(Sha256File, HashesWholeFilesInBlocks) {
  test::TempDir dir;
  test::write_text(dir / "abc", "abc");
  test::write_text(dir / "empty", "");
  std::string big(2'621'440 + 17, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 % 251);
  test::write_text(dir / "big", big);
  EXPECT_EQ(sha256_file_hex(dir / "abc").value(),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sha256_file_hex(dir / "empty").value(),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_file_hex(dir / "big").value(), test::sha256_hex(big));
  auto missing = sha256_file_hex(dir / "missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "No such file or directory");
  EXPECT_FALSE(sha256_file_hex(dir.path()));
}

TEST(Sha256Text, OnlyLowerCaseHexOf64Digits) {
  EXPECT_TRUE(is_sha256_hex(std::string(64, 'a')));
  EXPECT_FALSE(is_sha256_hex(std::string(64, 'A')));
  EXPECT_FALSE(is_sha256_hex(std::string(63, 'a')));
  std::string quoted(63, 'a');
  quoted += '\'';
  EXPECT_FALSE(is_sha256_hex(quoted));
  std::string hex;
  const std::uint8_t bytes[] = {0x00, 0x0f, 0xa5, 0xff};
  append_hex_bytes(bytes, hex);
  EXPECT_EQ(hex, "000fa5ff");
}

}  // namespace
}  // namespace vorlami
