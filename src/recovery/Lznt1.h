#pragma once

// Expansion of one NTFS compression unit: a stream of LZNT1 chunks, each giving 4096 bytes of
// output at 4096 x k in the destination.
//
// `count` holds the destination's capacity on entry and the bytes produced by literals,
// back-references and stored chunks on return (the zero fill after a short chunk is not counted).
// True when the stream ended regularly (a zero header, the source used up, or a full destination);
// false on malformed input, with `count` and the destination holding what was produced so far.
// Nothing is written outside the destination or outside the current chunk's 4096 bytes.
bool Lznt1Decompress(unsigned char *destination, unsigned int *count, const unsigned char *source,
                     unsigned int sourceLength);
