#include "platform/media_attributes.h"

#include <algorithm>

namespace agent::platform {

template <typename T>
HResult AttributeStore::find(Attribute key, const T*& held) const {
    const auto item = items_.find(key);
    if (item == items_.end()) return kMfAttributeNotFound;
    held = std::get_if<T>(&item->second);
    return held != nullptr ? kOk : kMfInvalidType;
}

template <typename T>
HResult AttributeStore::get(Attribute key, T& value) const {
    const T* held = nullptr;
    const HResult hr = find(key, held);
    if (succeeded(hr)) value = *held;
    return hr;
}

HResult AttributeStore::getUint32(Attribute key, std::uint32_t& value) {
    return get(key, value);
}

HResult AttributeStore::setUint32(Attribute key, std::uint32_t value) {
    items_[key] = value;
    return kOk;
}

HResult AttributeStore::getUint64(Attribute key, std::uint64_t& value) {
    return get(key, value);
}

HResult AttributeStore::setUint64(Attribute key, std::uint64_t value) {
    items_[key] = value;
    return kOk;
}

HResult AttributeStore::getGuid(Attribute key, MajorType& value) {
    return get(key, value);
}

HResult AttributeStore::getGuid(Attribute key, VideoFormat& value) {
    return get(key, value);
}

HResult AttributeStore::setGuid(Attribute key, MajorType value) {
    items_[key] = value;
    return kOk;
}

HResult AttributeStore::setGuid(Attribute key, VideoFormat value) {
    items_[key] = value;
    return kOk;
}

HResult AttributeStore::getBlobSize(Attribute key, std::uint32_t& size) {
    const Blob* blob = nullptr;
    const HResult hr = find(key, blob);
    if (succeeded(hr)) size = static_cast<std::uint32_t>(blob->size());
    return hr;
}

HResult AttributeStore::getBlob(Attribute key, std::span<std::uint8_t> buffer, std::uint32_t& blobSize) {
    const Blob* blob = nullptr;
    const HResult hr = find(key, blob);
    if (failed(hr)) return hr;
    if (buffer.size() < blob->size()) return kNotSufficientBuffer;
    std::copy(blob->begin(), blob->end(), buffer.begin());
    blobSize = static_cast<std::uint32_t>(blob->size());
    return kOk;
}

HResult AttributeStore::setBlob(Attribute key, std::span<const std::uint8_t> value) {
    items_[key] = Blob(value.begin(), value.end());
    return kOk;
}

HResult AttributeStore::getAllocatedString(Attribute key, std::u16string& value) {
    return get(key, value);
}

HResult AttributeStore::setString(Attribute key, std::u16string_view value) {
    items_[key] = std::u16string(value);
    return kOk;
}

}  // namespace agent::platform
