// The wizard's pages, painted on the window's persistent canvas (the Wizard's OnPaint and its
// drawing helpers in page_renderer.cpp); what they say of an adapter this user may not open.
#pragma once

namespace mira {

// The sentence for an adapter found but refused. On Linux the user lacks the udev rule; on
// Windows every user may open a HID device, so another program holds it exclusively.
#ifdef _WIN32
inline constexpr const char* kAdapterDeniedNote =
    "The adapter was found but another program holds it: close the other program that uses it "
    "(a game, a controller tool or another updater), then replug the adapter";
#else
inline constexpr const char* kAdapterDeniedNote =
    "The adapter was found but this user may not open it: install the udev rule, see README";
#endif

}  // namespace mira
