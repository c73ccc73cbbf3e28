#include "updater_fixtures.hpp"

#include <sodium.h>
#include <stdlib.h>

#include <system_error>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/test_support.hpp"
#include "updater/update_download.hpp"
#include "updater/update_files.hpp"

namespace vorlami::test {

TestSigner::TestSigner(std::uint8_t seed_byte) {
  if (sodium_init() < 0) throw std::runtime_error("sodium_init");
  std::array<std::uint8_t, 32> seed{};
  seed.fill(seed_byte);
  crypto_sign_seed_keypair(public_key.data(), secret_key.data(), seed.data());
}

std::string TestSigner::sign_raw(std::string_view message) const {
  std::array<unsigned char, crypto_sign_BYTES> sig{};
  crypto_sign_detached(sig.data(), nullptr, reinterpret_cast<const unsigned char*>(message.data()),
                       message.size(), secret_key.data());
  return std::string(reinterpret_cast<const char*>(sig.data()), sig.size());
}

std::string TestSigner::sign_release(std::string_view version, std::string_view sha256, bool original) const {
  return base64(sign_raw(signed_release_message(version, sha256)), original);
}

SignerKeyTables TestSigner::tables() const {
  SignerKeyTables t;
  for (std::size_t i = 0; i < 32; ++i) t.a[i] = static_cast<std::uint8_t>(i * 37 + 11);
  t.b = xor_32_bytes(t.a, public_key);
  return t;
}

std::string sha256_hex(std::string_view bytes) {
  std::array<std::uint8_t, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  std::string hex;
  append_hex_bytes(digest, hex);
  return hex;
}

std::string base64(std::string_view bytes, bool original) {
  const int variant = original ? sodium_base64_VARIANT_ORIGINAL : sodium_base64_VARIANT_URLSAFE_NO_PADDING;
  std::vector<char> out(sodium_base64_encoded_len(bytes.size(), variant));
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), variant);
  return std::string(out.data());
}

std::string release_answer(const UpdateInfo& info) {
  nlohmann::json data = {{"available", true},     {"version", info.version},
                         {"notes", info.notes},   {"size_bytes", info.size_bytes},
                         {"sha256", info.sha256}, {"signature", info.signature},
                         {"url", info.url},       {"published_at", "2026-03-01T10:00:00Z"}};
  return nlohmann::json{{"data", data}}.dump();
}

UpdateState wait_for_state(const std::function<bool(const UpdateState&)>& done,
                           std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  UpdateState state = updater_state_snapshot();
  while (!done(state) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    state = updater_state_snapshot();
  }
  return state;
}

bool is_settled(const UpdateState& state) {
  return !std::holds_alternative<UpdateChecking>(state) && !std::holds_alternative<UpdateAvailable>(state) &&
         !std::holds_alternative<UpdateDownloading>(state);
}

std::string file_bytes(const std::filesystem::path& path) {
  return read_text(path);
}

void UpdaterTest::SetUp() {
  reset_updater_shared();
  set_signer_key_tables(signer.tables());
  set_download_limits({});
  unsetenv("VORLAMI_API");
  std::error_code ec;
  std::filesystem::remove_all(updates_dir(), ec);
}

void UpdaterTest::TearDown() {
  set_signer_key_tables(std::nullopt);
  set_download_limits({});
  unsetenv("VORLAMI_API");
  reset_updater_shared();
}

}  // namespace vorlami::test
