#pragma once

#include <cstdint>

namespace kelo::crash {

//! The message the upload worker posts to its dialog: the first parameter is a status
//! code, the second the percentage for UPLOAD_S_PROGRESS and 0 otherwise.
inline constexpr std::uint32_t WM_UPLOAD_STATUS = 0x0465;

// Status codes laid out as COM result codes with facility 4: negative means failure.
inline constexpr std::int32_t UPLOAD_S_PROGRESS = 0x00040200;
inline constexpr std::int32_t UPLOAD_S_OPEN_FILE = 0x00040201;
inline constexpr std::int32_t UPLOAD_S_INIT_NET = 0x00040202;
inline constexpr std::int32_t UPLOAD_S_CONNECT = 0x00040203;
inline constexpr std::int32_t UPLOAD_S_OPEN_REQUEST = 0x00040204;
inline constexpr std::int32_t UPLOAD_S_SEND_FILE = 0x00040205;
inline constexpr std::int32_t UPLOAD_S_WAIT_RESPONSE = 0x00040206;
inline constexpr std::int32_t UPLOAD_S_SEND_DATA = 0x00040207;
inline constexpr std::int32_t UPLOAD_S_COMPLETE = 0x00040300;

inline constexpr std::int32_t failureCode(std::uint32_t bits) {
    return static_cast<std::int32_t>(bits);
}
inline constexpr std::int32_t UPLOAD_E_OPEN_FILE = failureCode(0x80040201u);
inline constexpr std::int32_t UPLOAD_E_INIT_NET = failureCode(0x80040202u);
inline constexpr std::int32_t UPLOAD_E_CONNECT = failureCode(0x80040203u);
inline constexpr std::int32_t UPLOAD_E_OPEN_REQUEST = failureCode(0x80040204u);
inline constexpr std::int32_t UPLOAD_E_SEND_FILE = failureCode(0x80040205u);
inline constexpr std::int32_t UPLOAD_E_WAIT_RESPONSE = failureCode(0x80040206u);
inline constexpr std::int32_t UPLOAD_E_SEND_DATA = failureCode(0x80040207u);

//! \return true for a failure code.
inline constexpr bool isUploadFailure(std::int32_t code) {
    return code < 0;
}

} // namespace kelo::crash
