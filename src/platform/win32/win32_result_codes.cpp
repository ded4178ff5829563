// The contract's result codes are the platform's own values: the adapters pass results
// through without translation, and the components compare them with these names. Each code
// is checked against the macro of the Windows SDK header it comes from.
#include <windows.h>

#include <d2derr.h>
#include <mferror.h>
#include <winerror.h>

#include "platform/result.h"

namespace agent::platform {

// winerror.h: COM and Win32.
static_assert(kOk == S_OK && kFalse == S_FALSE);
static_assert(kFail == E_FAIL && kInvalidArg == E_INVALIDARG && kNoInterface == E_NOINTERFACE);
static_assert(kNotImpl == E_NOTIMPL && kPointer == E_POINTER && kOutOfMemory == E_OUTOFMEMORY);
static_assert(kUnexpected == E_UNEXPECTED && kAccessDenied == E_ACCESSDENIED);
static_assert(kClassNotRegistered == REGDB_E_CLASSNOTREG && kRpcChangedMode == RPC_E_CHANGED_MODE);
static_assert(kInvalidWindowHandle == HRESULT_FROM_WIN32(ERROR_INVALID_WINDOW_HANDLE));
static_assert(kNotSufficientBuffer == E_NOT_SUFFICIENT_BUFFER);

// winerror.h: DXGI.
static_assert(kDxgiInvalidCall == DXGI_ERROR_INVALID_CALL && kDxgiNotFound == DXGI_ERROR_NOT_FOUND);
static_assert(kDxgiUnsupported == DXGI_ERROR_UNSUPPORTED && kDxgiDeviceRemoved == DXGI_ERROR_DEVICE_REMOVED);
static_assert(kDxgiAccessLost == DXGI_ERROR_ACCESS_LOST && kDxgiWaitTimeout == DXGI_ERROR_WAIT_TIMEOUT);

// mferror.h: Media Foundation.
static_assert(kMfBufferTooSmall == MF_E_BUFFERTOOSMALL && kMfInvalidRequest == MF_E_INVALIDREQUEST);
static_assert(kMfInvalidStreamNumber == MF_E_INVALIDSTREAMNUMBER &&
              kMfInvalidMediaType == MF_E_INVALIDMEDIATYPE);
static_assert(kMfNotAccepting == MF_E_NOTACCEPTING && kMfNoMoreTypes == MF_E_NO_MORE_TYPES);
static_assert(kMfNoSampleTimestamp == MF_E_NO_SAMPLE_TIMESTAMP &&
              kMfNoSampleDuration == MF_E_NO_SAMPLE_DURATION);
static_assert(kMfInvalidType == MF_E_INVALIDTYPE && kMfAttributeNotFound == MF_E_ATTRIBUTENOTFOUND);
static_assert(kMfNoEventsAvailable == MF_E_NO_EVENTS_AVAILABLE &&
              kMfTypeNotSet == MF_E_TRANSFORM_TYPE_NOT_SET);
static_assert(kMfStreamChange == MF_E_TRANSFORM_STREAM_CHANGE &&
              kMfNeedMoreInput == MF_E_TRANSFORM_NEED_MORE_INPUT);

// d2derr.h: Direct2D, whose macros are unsigned unless winerror.h defined them first.
static_assert(kD2dRecreateTarget == static_cast<HRESULT>(D2DERR_RECREATE_TARGET));
static_assert(kD2dWrongState == static_cast<HRESULT>(D2DERR_WRONG_STATE));
static_assert(kD2dMaxTextureSizeExceeded == static_cast<HRESULT>(D2DERR_MAX_TEXTURE_SIZE_EXCEEDED));
static_assert(kD2dWrongResourceDomain == static_cast<HRESULT>(D2DERR_WRONG_RESOURCE_DOMAIN));
static_assert(kD2dUnsupportedPixelFormat == static_cast<HRESULT>(D2DERR_UNSUPPORTED_PIXEL_FORMAT));

}  // namespace agent::platform
