#include "updater/update_verify.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <vector>

#include <fmt/format.h>

#include "util/process.hpp"

namespace vorlami {
namespace {

// The release signer's public key, split in two. Replace both tables together when the signing key changes
// (table b = table a xor the new key).
constexpr SignerKeyTables builtin_tables{
    {0xa7, 0xf0, 0x24, 0xfa, 0xda, 0x39, 0x5c, 0x9c, 0xfc, 0x30, 0x14, 0x3b, 0xd8, 0x73, 0x79, 0x26,
     0xa0, 0xfb, 0xd4, 0xda, 0xe1, 0xf8, 0x1c, 0x07, 0xd5, 0x05, 0x22, 0xc9, 0xd4, 0x48, 0x57, 0xfb},
    {0x12, 0xe3, 0x98, 0x01, 0xbd, 0xa7, 0x4e, 0x30, 0x35, 0x30, 0x32, 0x39, 0x8e, 0x18, 0xf0, 0x4d,
     0x98, 0x27, 0x57, 0x80, 0x92, 0xec, 0x71, 0x6d, 0x85, 0x62, 0x30, 0x72, 0x7d, 0x09, 0xf8, 0x49},
};

std::mutex tables_mutex;
std::optional<SignerKeyTables> replaced_tables;

SignerKeyTables current_tables() {
  std::lock_guard lock(tables_mutex);
  return replaced_tables ? *replaced_tables : builtin_tables;
}

bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

std::optional<std::string> decode_base64(std::string_view text, int variant) {
  // Decoded data is at most three quarters of the text; one spare byte lets a too-long signature decode so
  // that its length, not the buffer, refuses it.
  std::vector<unsigned char> bin(text.size() / 4 * 3 + 4);
  std::size_t len = 0;
  // With no end pointer, libsodium refuses text that is not consumed whole.
  if (sodium_base642bin(bin.data(), bin.size(), text.data(), text.size(), nullptr, &len, nullptr, variant) !=
      0)
    return std::nullopt;
  return std::string(reinterpret_cast<const char*>(bin.data()), len);
}

}  // namespace

const SignerKeyTables& builtin_signer_key_tables() {
  return builtin_tables;
}

void set_signer_key_tables(std::optional<SignerKeyTables> tables) {
  std::lock_guard lock(tables_mutex);
  replaced_tables = tables;
}

Bytes32 xor_32_bytes(const Bytes32& a, const Bytes32& b) {
  Bytes32 out{};
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(a[i] ^ b[i]);
  return out;
}

void append_hex_bytes(std::span<const std::uint8_t> bytes, std::string& out) {
  static constexpr char digits[] = "0123456789abcdef";
  for (std::uint8_t b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 0x0f];
  }
}

bool is_sha256_hex(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

Result<std::string> sha256_file_hex(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return make_error(errno_text(errno));
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  std::vector<unsigned char> block(1 << 20);
  for (;;) {
    const ssize_t got = ::read(fd.get(), block.data(), block.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return make_error(errno_text(errno));
    }
    if (got == 0) break;
    crypto_hash_sha256_update(&state, block.data(), static_cast<unsigned long long>(got));
  }
  std::array<std::uint8_t, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256_final(&state, digest.data());
  std::string hex;
  hex.reserve(64);
  append_hex_bytes(digest, hex);
  return hex;
}

std::string signed_release_message(std::string_view version, std::string_view sha256) {
  return fmt::format("vorlami-release\n{}\n{}\n{}", "linux", version, sha256);
}

std::optional<std::string> decode_signature_base64(std::string_view text) {
  if (auto url_safe = decode_base64(text, sodium_base64_VARIANT_URLSAFE_NO_PADDING)) return url_safe;
  return decode_base64(text, sodium_base64_VARIANT_ORIGINAL);
}

bool ed25519_verify(const Bytes32& public_key, std::string_view message, std::string_view signature) {
  if (!sodium_ready() || signature.size() != crypto_sign_BYTES) return false;
  return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.data()),
                                     reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                                     public_key.data()) == 0;
}

bool verify_update_signature(std::string_view version, std::string_view sha256, std::string_view signature) {
  const SignerKeyTables tables = current_tables();
  const Bytes32 key = xor_32_bytes(tables.a, tables.b);
  const auto bytes = decode_signature_base64(signature);
  if (!bytes || bytes->size() != crypto_sign_BYTES) return false;
  return ed25519_verify(key, signed_release_message(version, sha256), *bytes);
}

}  // namespace vorlami
