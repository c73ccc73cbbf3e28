#pragma once
// What makes a downloaded installer trustworthy: its SHA-256 must equal the announced one, and the release
// signer's Ed25519 signature must cover that SHA-256 text together with the platform and the version
// ("vorlami-release\nlinux\n{version}\n{sha256}", no final line feed). The signature thus binds the version
// to the hash and the hash binds the file's bytes.
//
// The verifying key is public; it is kept as two 32-byte tables whose byte-wise exclusive or is the key, so
// that a plain search of the executable for the key finds nothing to swap. Tests replace the tables with a
// key of their own.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "util/error.hpp"

namespace vorlami {

using Bytes32 = std::array<std::uint8_t, 32>;

// The two tables whose exclusive or is the release signer's public key.
struct SignerKeyTables {
  Bytes32 a{};
  Bytes32 b{};
};

// The tables built into the program.
const SignerKeyTables& builtin_signer_key_tables();

// Replaces the tables used by verify_update_signature; none goes back to the built-in ones. Tests only.
void set_signer_key_tables(std::optional<SignerKeyTables> tables);

// The byte-wise exclusive or.
Bytes32 xor_32_bytes(const Bytes32& a, const Bytes32& b);

// Appends two lower-case hex digits per byte.
void append_hex_bytes(std::span<const std::uint8_t> bytes, std::string& out);

// True for exactly 64 characters from 0-9 and a-f: the only form of a hash that is compared or written into
// the installer script.
bool is_sha256_hex(std::string_view text);

// The SHA-256 of the file's content as 64 lower-case hex digits, read in 1 MiB blocks; the error is the
// system's text when the file cannot be opened or read.
Result<std::string> sha256_file_hex(const std::filesystem::path& path);

// The message the release signer signs.
std::string signed_release_message(std::string_view version, std::string_view sha256);

// Decodes a signature given as URL-safe base64 without padding, or else as standard base64 with canonical
// padding; none when neither reads.
std::optional<std::string> decode_signature_base64(std::string_view text);

// Ed25519 verification of a detached 64-byte signature (libsodium's, which also refuses non-canonical
// signatures and small-order keys). False for a key that is not a valid point.
bool ed25519_verify(const Bytes32& public_key, std::string_view message, std::string_view signature);

// Whether `signature` (base64) is the release signer's signature of this version and SHA-256 text.
bool verify_update_signature(std::string_view version, std::string_view sha256, std::string_view signature);

}  // namespace vorlami
