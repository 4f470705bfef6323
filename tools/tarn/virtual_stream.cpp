/*
 * Forwards libsndfile's C callbacks to the virtual members of the stream whose pointer arrives as
 * user data.
 */
#include "virtual_stream.h"

// The captureless lambdas fill SF_VIRTUAL_IO by position: length, seek, read, write, tell.
VirtualStream::VirtualStream()
    : m_io{[](void* self) { return static_cast<VirtualStream*>(self)->Length(); },
           [](sf_count_t offset, int whence, void* self) {
               // The cast relies on UserData() passing a VirtualStream pointer.
               return static_cast<VirtualStream*>(self)->Seek(offset, whence);
           },
           [](void* buffer, sf_count_t bytes, void* self) {
               return static_cast<VirtualStream*>(self)->Read(buffer, bytes);
           },
           [](const void* buffer, sf_count_t bytes, void* self) {
               return static_cast<VirtualStream*>(self)->Write(buffer, bytes);
           },
           [](void* self) { return static_cast<VirtualStream*>(self)->Tell(); }}
{}
