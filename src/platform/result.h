// Result codes of the platform contract. Every backend answers with the codes the Windows
// platform uses, at their real values, so the system's logic tests one set of numbers.
#pragma once

#include <cstdint>

namespace agent::platform {

using HResult = std::int32_t;

constexpr bool succeeded(HResult hr) {
    return hr >= 0;
}
constexpr bool failed(HResult hr) {
    return hr < 0;
}

namespace detail {
constexpr HResult code(std::uint32_t bits) {
    return static_cast<HResult>(bits);
}
}  // namespace detail

// COM and Win32.
inline constexpr HResult kOk = 0;
inline constexpr HResult kFalse = 1;
inline constexpr HResult kFail = detail::code(0x80004005u);
inline constexpr HResult kInvalidArg = detail::code(0x80070057u);
inline constexpr HResult kNoInterface = detail::code(0x80004002u);
inline constexpr HResult kNotImpl = detail::code(0x80004001u);
inline constexpr HResult kPointer = detail::code(0x80004003u);
inline constexpr HResult kOutOfMemory = detail::code(0x8007000Eu);
inline constexpr HResult kUnexpected = detail::code(0x8000FFFFu);
inline constexpr HResult kAccessDenied = detail::code(0x80070005u);
inline constexpr HResult kPending = detail::code(0x8000000Au);  // E_PENDING: not yet available, ask again
inline constexpr HResult kClassNotRegistered = detail::code(0x80040154u);
inline constexpr HResult kRpcChangedMode = detail::code(0x80010106u);
inline constexpr HResult kInvalidWindowHandle = detail::code(0x80070578u);
inline constexpr HResult kNotSufficientBuffer =
    detail::code(0x8007007Au);  // E_NOT_SUFFICIENT_BUFFER, winerror.h

// DXGI.
inline constexpr HResult kDxgiInvalidCall = detail::code(0x887A0001u);
inline constexpr HResult kDxgiNotFound = detail::code(0x887A0002u);
inline constexpr HResult kDxgiUnsupported = detail::code(0x887A0004u);
inline constexpr HResult kDxgiDeviceRemoved = detail::code(0x887A0005u);
inline constexpr HResult kDxgiAccessLost = detail::code(0x887A0026u);
inline constexpr HResult kDxgiWaitTimeout = detail::code(0x887A0027u);

// Media Foundation.
inline constexpr HResult kMfBufferTooSmall = detail::code(0xC00D36B1u);  // MF_E_BUFFERTOOSMALL, mferror.h
inline constexpr HResult kMfInvalidRequest = detail::code(0xC00D36B2u);
inline constexpr HResult kMfInvalidStreamNumber =
    detail::code(0xC00D36B3u);  // MF_E_INVALIDSTREAMNUMBER, mferror.h
inline constexpr HResult kMfInvalidMediaType = detail::code(0xC00D36B4u);
inline constexpr HResult kMfNotAccepting = detail::code(0xC00D36B5u);
inline constexpr HResult kMfNoMoreTypes = detail::code(0xC00D36B9u);
inline constexpr HResult kMfNoSampleTimestamp =
    detail::code(0xC00D36C8u);  // MF_E_NO_SAMPLE_TIMESTAMP, mferror.h
inline constexpr HResult kMfNoSampleDuration =
    detail::code(0xC00D36C9u);                                        // MF_E_NO_SAMPLE_DURATION, mferror.h
inline constexpr HResult kMfInvalidType = detail::code(0xC00D36BDu);  // MF_E_INVALIDTYPE, mferror.h
inline constexpr HResult kMfAttributeNotFound = detail::code(0xC00D36E6u);
inline constexpr HResult kMfNoEventsAvailable = detail::code(0xC00D3E80u);
inline constexpr HResult kMfTypeNotSet = detail::code(0xC00D6D60u);
inline constexpr HResult kMfStreamChange = detail::code(0xC00D6D61u);
inline constexpr HResult kMfNeedMoreInput = detail::code(0xC00D6D72u);

// Direct2D.
inline constexpr HResult kD2dRecreateTarget = detail::code(0x8899000Cu);
inline constexpr HResult kD2dWrongState = detail::code(0x88990001u);  // D2DERR_WRONG_STATE, d2derr.h
inline constexpr HResult kD2dMaxTextureSizeExceeded =
    detail::code(0x8899000Fu);  // D2DERR_MAX_TEXTURE_SIZE_EXCEEDED
inline constexpr HResult kD2dWrongResourceDomain = detail::code(0x88990015u);  // D2DERR_WRONG_RESOURCE_DOMAIN
// D2DERR_UNSUPPORTED_PIXEL_FORMAT, which d2derr.h defines as WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT.
inline constexpr HResult kD2dUnsupportedPixelFormat = detail::code(0x88982F80u);

}  // namespace agent::platform
