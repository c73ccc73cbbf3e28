#pragma once
// Fonts of the overlay bitmaps.
//
// The window frame, the typed-key bubble and the default subtitles are drawn in Inter, which the program
// carries inside itself (Regular, Medium and SemiBold). librsvg finds fonts only through fontconfig, so the
// three files are registered once per process as application fonts of fontconfig's current configuration,
// from memory files of their embedded bytes. That single configuration serves every text: Inter is always
// there, and a text naming another family finds it among the fonts installed on the system, with fontconfig's
// usual glyph fall-back. It is made under one-time initialisation and shared by every thread that rasterises.

namespace vorlami {

// Registers the embedded Inter files with fontconfig (once per process; later calls return at once).
// Every function that rasterises or measures text calls it first. False when the fonts could not be
// registered; text then falls back to whatever fontconfig offers.
bool ensure_overlay_fonts();

// The body of a thread the editor starts when a project opens (its worker set owns it): loads fontconfig's
// configuration and the system's font list, and lays out one text, so that the first subtitle drawn later
// does not wait for it.
void font_warmup_thread();

}  // namespace vorlami
