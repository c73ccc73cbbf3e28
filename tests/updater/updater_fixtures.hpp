#pragma once
// Helpers shared by the updater tests: a release signer made from a fixed seed (its public key replaces the
// built-in tables for the test), releases described as the update service would, and a fixture that puts
// the process-wide updater back to its first state around each test.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "updater/update_state.hpp"
#include "updater/update_verify.hpp"

namespace vorlami::test {

// An Ed25519 key pair from crypto_sign_seed_keypair with a seed of 32 equal bytes.
struct TestSigner {
  explicit TestSigner(std::uint8_t seed_byte = 7);
  Bytes32 public_key{};
  std::array<std::uint8_t, 64> secret_key{};

  // The raw 64-byte signature of a message.
  std::string sign_raw(std::string_view message) const;
  // The release signature of a version and SHA-256 text, URL-safe base64 without padding unless `original`
  // asks for standard base64 with padding.
  std::string sign_release(std::string_view version, std::string_view sha256, bool original = false) const;
  // Key tables whose exclusive or is this public key.
  SignerKeyTables tables() const;
};

// SHA-256 of bytes, 64 lower-case hex digits.
std::string sha256_hex(std::string_view bytes);

// The base64 text of bytes in libsodium's standard (padded) or URL-safe unpadded variant.
std::string base64(std::string_view bytes, bool original);

// The update service's JSON answer announcing a release.
std::string release_answer(const UpdateInfo& info);

// Polls the updater state until `done` holds or the time runs out; the last state seen.
UpdateState wait_for_state(const std::function<bool(const UpdateState&)>& done,
                           std::chrono::milliseconds limit = std::chrono::seconds(20));

// A state that a check or a download ends in (none of Checking, Available, Downloading).
bool is_settled(const UpdateState& state);

// Reads the file's whole content.
std::string file_bytes(const std::filesystem::path& path);

// Every test starts with a fresh updater: first state, the test signer's key, an empty updates folder, the
// default download limits and no VORLAMI_API; the key and the environment are put back afterwards.
class UpdaterTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  TestSigner signer;
};

}  // namespace vorlami::test
