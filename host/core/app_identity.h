/*
 * Compile-time constants for the program's identity and window sizes; kAppOrigin spells out
 * kAppScheme again, so the two must change together.
 */
#pragma once

namespace nivra {

inline constexpr const char* kProductName = "Nivra PDF Reader";
inline constexpr const char* kAppIdentifier = "com.nivrapdf.reader";
inline constexpr const char* kAppScheme = "nivra";
inline constexpr const char* kAppOrigin = "nivra://localhost";
inline constexpr const char* kIpcScheme = "ipc";
inline constexpr int kWindowWidth = 1280;
inline constexpr int kWindowHeight = 860;
inline constexpr int kWindowMinWidth = 800;
inline constexpr int kWindowMinHeight = 500;

#ifndef NIVRA_VERSION
// Used when the build passes no NIVRA_VERSION.
#define NIVRA_VERSION "0.0.0"
#endif
inline constexpr const char* kAppVersion = NIVRA_VERSION;

}  // namespace nivra
