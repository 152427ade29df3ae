#pragma once
// Base64 (standard alphabet, "=" padding, no line breaks). Buffers handed out
// are allocated with malloc; the caller frees any non-null buffer with free.

namespace kite {

// Decodes `length` bytes of text. Bytes outside the alphabet are skipped, "="
// ends the text. Returns the decoded length; on ill-formed padding or
// allocation failure returns 0 with *out null.
int base64Decode(const unsigned char* in, unsigned int length, unsigned char** out);

// Encodes `length` bytes into a NUL-terminated text. Returns the number of
// symbols; when the buffer cannot be allocated *out is null and 0 is returned.
int base64Encode(const unsigned char* in, unsigned int length, char** out);

} // namespace kite
