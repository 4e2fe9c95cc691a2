#pragma once
// Part of the document facade (used by pdf_document.cpp only): a bound on the streams that hold
// the file's structure. The library inflates object streams and cross-reference streams while it
// parses, completely and outside the decoding budget, and then turns every token of an object
// stream into an object: a few hundred kilobytes of compressed tokens can cost gigabytes and
// minutes. Before the library parses a file, every such stream found in its bytes is inflated
// once here, counting bytes and keeping none, and a file whose structure streams decode to more
// than their bound is refused.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include <qpdf/InputSource.hh>

#include "util/error.h"

namespace nuvra::fixer::pdf {

// Each parsed byte of an object stream costs the library about a hundred bytes of memory when it
// is made of tiny tokens, so these streams get a bound of their own, far below the decoding
// budget of content and images. Ordinary object streams decode to less than the file's size;
// files of structure only (thousands of pages and links, no content) reach about ten times it.
inline constexpr std::size_t kMinStructureStreamBytes = 1u << 20;
inline constexpr std::size_t kStructureStreamBytesPerInputByte = 16;
// What the library keeps is about 150 to 250 bytes per token, whatever its length, so the tokens
// are bounded too: a file of structure only (5,000 pages of links and outline entries, in object
// streams) holds 1.7 tokens per byte of the file, while tiny junk tokens at the byte bound would
// reach 8.
inline constexpr std::size_t kMinStructureStreamTokens = 1u << 19;
inline constexpr std::size_t kStructureStreamTokensPerInputByte = 3;

// The bounds for a file of `inputSize` bytes: decoded bytes and tokens.
std::size_t structureStreamBudget(std::uint64_t inputSize);
std::size_t structureStreamTokenBudget(std::uint64_t inputSize);

// Finds every stream of the file typed /ObjStm or /XRef, inflates it through its filters while
// counting the decoded bytes and their tokens, and fails once either total passes its bound. A
// stream that cannot be read or decoded here is left to the library (its data may be encrypted,
// or its dictionary damaged). `bytes`, when given, is the whole file, searched where it lies instead of
// being read through `source`. Leaves the source's position anywhere: the caller rewinds it.
Status checkStructureStreams(InputSource& source, std::string_view bytes = {});

} // namespace nuvra::fixer::pdf
