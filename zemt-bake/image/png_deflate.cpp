// zlib's level-9 deflate with its hash-chain searches on the pool, and the
// PNG file around it.
//
// What zlib's output depends on, and how each part is kept:
// - The lazy-match parse visits positions one by one; the state before each
//   position is the previous position's match (length, start) and whether a
//   literal is pending. A search at position p depends only on the data, p
//   and the previous length (whether it reaches the good length, which cuts
//   the chain to a quarter, and the length a match must beat). Every
//   position is inserted in its hash chain in order, so a chain is every
//   earlier position with the same hash of three bytes.
// - The one thing the window adds: a slide turns the chain entry naming the
//   window's first byte into "none", so the exact parse tests a head against
//   the window's base. Past the last 262 bytes the searches read the window
//   past the data, so there the exact parse searches its copy of zlib's
//   window, filled as zlib fills it one row a call.
// - Blocks are cut every 16383 symbols; each block is stored, fixed or
//   dynamic by zlib's sizes, its trees built with zlib's heap order, depth
//   tie rule, overflow repair and code-length runs.

#include "zemt-bake/image/png_deflate.hpp"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/pool.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zemt::bake {

// Internal names under a namespace of their own, apart from the unity
// batch's neighbours.
namespace png9 {
namespace {

// zlib's constants for window bits 15, memory level 8 and level 9.
constexpr std::uint64_t kWSize = 32768;
constexpr std::uint64_t kWindowSize = 2 * kWSize;
constexpr std::uint32_t kMinMatch = 3;
constexpr std::uint32_t kMaxMatch = 258;
constexpr std::uint64_t kMinLookahead = kMaxMatch + kMinMatch + 1;
constexpr std::uint64_t kMaxDist = kWSize - kMinLookahead;
constexpr std::uint32_t kHashSize = 1u << 15;
constexpr std::uint32_t kGoodMatch = 32;
constexpr std::uint32_t kMaxLazy = 258;
constexpr std::uint32_t kNiceMatch = 258;
constexpr std::uint32_t kMaxChain = 4096;
constexpr std::uint32_t kSymbolsPerBlock = (1u << 14) - 1;
constexpr std::uint32_t kFilteredShort = 5;  // the filtered strategy drops matches this short
constexpr std::uint64_t kWinInit = kMaxMatch;

// The bits of the long hashes: fewer for a short stream, whose tables are
// then cleared and filled at less cost (only collisions, never results,
// depend on them).
constexpr int kLongHashBits = 17;
constexpr int kShortStreamLongHashBits = 15;
constexpr std::uint64_t kShortStream = 1u << 18;
constexpr std::uint32_t kHash6Size = 1u << kLongHashBits;

// The lengths of the long chains, whose positions agree on that many bytes
// (up to a hash collision): the first is the six every kept match has; the
// longer one takes a search past most candidates once its best match is
// that long.
constexpr std::size_t kLongKinds = 2;
constexpr std::array<std::uint32_t, kLongKinds> kLongLengths = {6, 10};

// The hash of six bytes v (the first in the lowest byte) and of ten, the
// first eight lo and the last four hi.
std::uint32_t hash6_of(std::uint64_t v, int bits) {
    return static_cast<std::uint32_t>((v * 0x9E3779B97F4A7C15ull) >> (64 - bits));
}
std::uint32_t hash10_of(std::uint64_t lo, std::uint32_t hi, int bits) {
    return static_cast<std::uint32_t>(((lo * 0x9E3779B97F4A7C15ull) ^ (std::uint64_t{hi} * 0xC2B2AE3D27D4EB4Full)) >>
                                      (64 - bits));
}

// A hash of `bits` bits of the six bytes at p (for the chains of long
// matches only).
std::uint32_t hash6(const std::uint8_t* p, int bits) {
    // Read as four bytes and two: a six-byte copy into a word on the stack
    // stalls the load that follows it.
    std::uint32_t lo = 0;
    std::uint16_t hi = 0;
    std::memcpy(&lo, p, 4);
    std::memcpy(&hi, p + 4, 2);
    return hash6_of(std::uint64_t{lo} | (std::uint64_t{hi} << 32), bits);
}

// The six- and ten-byte hashes of the bytes at p (ten of them readable),
// from one read of the first eight: the first is hash6's.
std::pair<std::uint32_t, std::uint32_t> hash6_10(const std::uint8_t* p, int bits) {
    std::uint64_t lo = 0;
    std::uint32_t hi = 0;
    std::memcpy(&lo, p, 8);
    std::memcpy(&hi, p + 6, 4);
    const std::uint32_t h6 = std::endian::native == std::endian::little ? hash6_of(lo & 0xFFFFFFFFFFFFull, bits) : hash6(p, bits);
    return {h6, hash10_of(lo, hi, bits)};
}

std::uint32_t hash3(const std::uint8_t* p) {
    return ((std::uint32_t{p[0]} << 10) ^ (std::uint32_t{p[1]} << 5) ^ p[2]) & (kHashSize - 1);
}

// ---------------------------------------------------------------------------
// Huffman trees and the block coder.

constexpr int kLiterals = 256;
constexpr int kLengthCodes = 29;
constexpr int kLCodes = kLiterals + 1 + kLengthCodes;
constexpr int kDCodes = 30;
constexpr int kBlCodes = 19;
constexpr int kHeapSize = 2 * kLCodes + 1;
constexpr int kMaxBits = 15;
constexpr int kMaxBlBits = 7;
constexpr int kEndBlock = 256;
constexpr int kRep3To6 = 16;
constexpr int kRepZero3To10 = 17;
constexpr int kRepZero11To138 = 18;

constexpr int kExtraLbits[kLengthCodes] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                           2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr int kExtraDbits[kDCodes] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                      6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr int kExtraBlbits[kBlCodes] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 3, 7};
constexpr int kBlOrder[kBlCodes] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

struct Node {
    std::uint32_t freq = 0;
    std::uint32_t code = 0;
    std::uint32_t dad = 0;
    std::uint32_t len = 0;
};

std::uint32_t reverse_bits(std::uint32_t code, int len) {
    std::uint32_t r = 0;
    for (int i = 0; i < len; ++i, code >>= 1) r = (r << 1) | (code & 1);
    return r;
}

void gen_codes(Node* tree, int max_code, const std::array<std::uint32_t, kMaxBits + 1>& bl_count) {
    std::array<std::uint32_t, kMaxBits + 1> next{};
    std::uint32_t code = 0;
    for (int bits = 1; bits <= kMaxBits; ++bits) {
        code = (code + bl_count[bits - 1]) << 1;
        next[bits] = code & 0xFFFF;
    }
    for (int n = 0; n <= max_code; ++n) {
        const int len = static_cast<int>(tree[n].len);
        if (len == 0) continue;
        tree[n].code = reverse_bits(next[len]++, len);
    }
}

struct Statics {
    std::array<Node, kLCodes + 2> ltree{};
    std::array<Node, kDCodes> dtree{};
    std::array<std::uint8_t, 512> dist_code{};
    std::array<std::uint8_t, 256> length_code{};
    std::array<std::uint32_t, kLengthCodes> base_length{};
    std::array<std::uint32_t, kDCodes> base_dist{};

    Statics() {
        std::uint32_t length = 0;
        int code = 0;
        for (code = 0; code < kLengthCodes - 1; ++code) {
            base_length[code] = length;
            for (int n = 0; n < (1 << kExtraLbits[code]); ++n) length_code[length++] = static_cast<std::uint8_t>(code);
        }
        // Length 258 has two codes; the one without extra bits wins.
        length_code[length - 1] = static_cast<std::uint8_t>(code);
        std::uint32_t dist = 0;
        for (code = 0; code < 16; ++code) {
            base_dist[code] = dist;
            for (int n = 0; n < (1 << kExtraDbits[code]); ++n) dist_code[dist++] = static_cast<std::uint8_t>(code);
        }
        dist >>= 7;
        for (; code < kDCodes; ++code) {
            base_dist[code] = dist << 7;
            for (int n = 0; n < (1 << (kExtraDbits[code] - 7)); ++n)
                dist_code[256 + dist++] = static_cast<std::uint8_t>(code);
        }
        std::array<std::uint32_t, kMaxBits + 1> bl_count{};
        for (int n = 0; n <= 287; ++n) {
            const std::uint32_t len = n <= 143 ? 8 : n <= 255 ? 9 : n <= 279 ? 7 : 8;
            ltree[n].len = len;
            ++bl_count[len];
        }
        gen_codes(ltree.data(), kLCodes + 1, bl_count);
        for (int n = 0; n < kDCodes; ++n) {
            dtree[n].len = 5;
            dtree[n].code = reverse_bits(static_cast<std::uint32_t>(n), 5);
        }
    }

    std::uint32_t d_code(std::uint32_t dist) const { return dist < 256 ? dist_code[dist] : dist_code[256 + (dist >> 7)]; }
};

const Statics& statics() {
    static const Statics s;
    return s;
}

struct StaticDesc {
    const Node* tree;
    const int* extra;
    int extra_base;
    int elems;
    int max_length;
};

struct TreeDesc {
    Node* dyn;
    int max_code;
    const StaticDesc* stat;
};

class BitSink {
public:
    explicit BitSink(std::vector<std::uint8_t>& out) : out_(out) {}
    // At most 32 bits at a time (a code with its extra bits); whole bytes
    // leave four at a time, once 32 bits are held.
    void bits(std::uint32_t value, int length) {
        buf_ |= static_cast<std::uint64_t>(value) << count_;
        count_ += length;
        if (count_ >= 32) {
            const std::uint8_t four[4] = {static_cast<std::uint8_t>(buf_), static_cast<std::uint8_t>(buf_ >> 8),
                                          static_cast<std::uint8_t>(buf_ >> 16), static_cast<std::uint8_t>(buf_ >> 24)};
            out_.insert(out_.end(), four, four + 4);
            buf_ >>= 32;
            count_ -= 32;
        }
    }
    // The bits held, the last byte padded with zeros.
    void windup() {
        for (; count_ > 0; count_ -= 8) {
            out_.push_back(static_cast<std::uint8_t>(buf_));
            buf_ >>= 8;
        }
        buf_ = 0;
        count_ = 0;
    }
    // Whole bytes, after a windup.
    void byte(std::uint8_t b) { out_.push_back(b); }
    void bytes(const std::uint8_t* p, std::size_t n) { out_.insert(out_.end(), p, p + n); }

private:
    std::vector<std::uint8_t>& out_;
    std::uint64_t buf_ = 0;
    int count_ = 0;
};

// Symbols of one block and the trees they give, as zlib keeps them.
class BlockCoder {
public:
    explicit BlockCoder(std::vector<std::uint8_t>& out) : sink_(out) {
        dist_.reserve(kSymbolsPerBlock);
        lc_.reserve(kSymbolsPerBlock);
        l_stat_ = {statics().ltree.data(), kExtraLbits, kLiterals + 1, kLCodes, kMaxBits};
        d_stat_ = {statics().dtree.data(), kExtraDbits, 0, kDCodes, kMaxBits};
        bl_stat_ = {nullptr, kExtraBlbits, 0, kBlCodes, kMaxBlBits};
        l_desc_ = {ltree_.data(), 0, &l_stat_};
        d_desc_ = {dtree_.data(), 0, &d_stat_};
        bl_desc_ = {bltree_.data(), 0, &bl_stat_};
        init_block();
    }

    BitSink& sink() { return sink_; }

    // True when the block is full.
    bool literal(std::uint8_t c) {
        dist_.push_back(0);
        lc_.push_back(c);
        ++ltree_[c].freq;
        return dist_.size() == kSymbolsPerBlock;
    }
    bool match(std::uint32_t dist, std::uint32_t len_minus_min) {
        dist_.push_back(static_cast<std::uint16_t>(dist));
        lc_.push_back(static_cast<std::uint8_t>(len_minus_min));
        ++ltree_[statics().length_code[len_minus_min] + kLiterals + 1].freq;
        ++dtree_[statics().d_code(dist - 1)].freq;
        return dist_.size() == kSymbolsPerBlock;
    }

    // The block, `stored` its input when the window still holds it. False
    // when a stored block would be longer than its length field holds.
    bool flush(const std::uint8_t* stored, std::uint64_t stored_len, bool last) {
        build_tree(l_desc_);
        build_tree(d_desc_);
        const int max_blindex = build_bl_tree();
        std::uint64_t opt_lenb = (opt_len_ + 3 + 7) >> 3;
        const std::uint64_t static_lenb = (static_len_ + 3 + 7) >> 3;
        if (static_lenb <= opt_lenb) opt_lenb = static_lenb;
        bool ok = true;
        if (stored_len + 4 <= opt_lenb && stored != nullptr) {
            if (stored_len > 0xFFFF) ok = false;
            sink_.bits(last ? 1u : 0u, 3);
            sink_.windup();
            const auto len = static_cast<std::uint16_t>(stored_len);
            const auto nlen = static_cast<std::uint16_t>(~len);
            sink_.byte(static_cast<std::uint8_t>(len));
            sink_.byte(static_cast<std::uint8_t>(len >> 8));
            sink_.byte(static_cast<std::uint8_t>(nlen));
            sink_.byte(static_cast<std::uint8_t>(nlen >> 8));
            sink_.bytes(stored, static_cast<std::size_t>(stored_len));
        } else if (static_lenb == opt_lenb) {
            sink_.bits((1u << 1) + (last ? 1u : 0u), 3);
            compress_block(statics().ltree.data(), statics().dtree.data());
        } else {
            sink_.bits((2u << 1) + (last ? 1u : 0u), 3);
            send_all_trees(l_desc_.max_code + 1, d_desc_.max_code + 1, max_blindex + 1);
            compress_block(ltree_.data(), dtree_.data());
        }
        init_block();
        if (last) sink_.windup();
        return ok;
    }

private:
    void init_block() {
        for (int n = 0; n < kLCodes; ++n) ltree_[n].freq = 0;
        for (int n = 0; n < kDCodes; ++n) dtree_[n].freq = 0;
        for (int n = 0; n < kBlCodes; ++n) bltree_[n].freq = 0;
        ltree_[kEndBlock].freq = 1;
        opt_len_ = static_len_ = 0;
        dist_.clear();
        lc_.clear();
    }

    bool smaller(const Node* tree, int n, int m) const {
        return tree[n].freq < tree[m].freq || (tree[n].freq == tree[m].freq && depth_[n] <= depth_[m]);
    }

    void pqdownheap(const Node* tree, int k) {
        const int v = heap_[k];
        int j = k << 1;
        while (j <= heap_len_) {
            if (j < heap_len_ && smaller(tree, heap_[j + 1], heap_[j])) ++j;
            if (smaller(tree, v, heap_[j])) break;
            heap_[k] = heap_[j];
            k = j;
            j <<= 1;
        }
        heap_[k] = v;
    }

    void gen_bitlen(TreeDesc& desc) {
        Node* tree = desc.dyn;
        const int max_code = desc.max_code;
        const Node* stree = desc.stat->tree;
        const int* extra = desc.stat->extra;
        const int base = desc.stat->extra_base;
        const int max_length = desc.stat->max_length;
        int overflow = 0;
        bl_count_.fill(0);
        tree[heap_[heap_max_]].len = 0;
        int h = heap_max_ + 1;
        for (; h < kHeapSize; ++h) {
            const int n = heap_[h];
            int bits = static_cast<int>(tree[tree[n].dad].len) + 1;
            if (bits > max_length) bits = max_length, ++overflow;
            tree[n].len = static_cast<std::uint32_t>(bits);
            if (n > max_code) continue;
            ++bl_count_[bits];
            int xbits = 0;
            if (n >= base) xbits = extra[n - base];
            const std::uint64_t f = tree[n].freq;
            opt_len_ += f * static_cast<std::uint64_t>(bits + xbits);
            if (stree) static_len_ += f * static_cast<std::uint64_t>(stree[n].len + static_cast<std::uint32_t>(xbits));
        }
        if (overflow == 0) return;
        do {
            int bits = max_length - 1;
            while (bl_count_[bits] == 0) --bits;
            --bl_count_[bits];
            bl_count_[bits + 1] += 2;
            --bl_count_[max_length];
            overflow -= 2;
        } while (overflow > 0);
        for (int bits = max_length; bits != 0; --bits) {
            std::uint32_t n = bl_count_[bits];
            while (n != 0) {
                const int m = heap_[--h];
                if (m > max_code) continue;
                if (tree[m].len != static_cast<std::uint32_t>(bits)) {
                    opt_len_ += (static_cast<std::uint64_t>(bits) - tree[m].len) * tree[m].freq;
                    tree[m].len = static_cast<std::uint32_t>(bits);
                }
                --n;
            }
        }
    }

    void build_tree(TreeDesc& desc) {
        Node* tree = desc.dyn;
        const Node* stree = desc.stat->tree;
        const int elems = desc.stat->elems;
        int max_code = -1;
        heap_len_ = 0;
        heap_max_ = kHeapSize;
        for (int n = 0; n < elems; ++n) {
            if (tree[n].freq != 0) {
                heap_[++heap_len_] = max_code = n;
                depth_[n] = 0;
            } else {
                tree[n].len = 0;
            }
        }
        // At least two codes, so that one bit is always sent.
        while (heap_len_ < 2) {
            const int node = heap_[++heap_len_] = (max_code < 2 ? ++max_code : 0);
            tree[node].freq = 1;
            depth_[node] = 0;
            --opt_len_;
            if (stree) static_len_ -= stree[node].len;
        }
        desc.max_code = max_code;
        for (int n = heap_len_ / 2; n >= 1; --n) pqdownheap(tree, n);
        int node = elems;
        do {
            const int n = heap_[1];
            heap_[1] = heap_[heap_len_--];
            pqdownheap(tree, 1);
            const int m = heap_[1];
            heap_[--heap_max_] = n;
            heap_[--heap_max_] = m;
            tree[node].freq = tree[n].freq + tree[m].freq;
            depth_[node] = static_cast<std::uint8_t>((depth_[n] >= depth_[m] ? depth_[n] : depth_[m]) + 1);
            tree[n].dad = tree[m].dad = static_cast<std::uint32_t>(node);
            heap_[1] = node++;
            pqdownheap(tree, 1);
        } while (heap_len_ >= 2);
        heap_[--heap_max_] = heap_[1];
        gen_bitlen(desc);
        gen_codes(tree, max_code, bl_count_);
    }

    void scan_tree(Node* tree, int max_code) {
        int prevlen = -1;
        int nextlen = static_cast<int>(tree[0].len);
        int count = 0;
        int max_count = 7, min_count = 4;
        if (nextlen == 0) max_count = 138, min_count = 3;
        tree[max_code + 1].len = 0xFFFF;
        for (int n = 0; n <= max_code; ++n) {
            const int curlen = nextlen;
            nextlen = static_cast<int>(tree[n + 1].len);
            if (++count < max_count && curlen == nextlen) continue;
            if (count < min_count) {
                bltree_[curlen].freq += static_cast<std::uint32_t>(count);
            } else if (curlen != 0) {
                if (curlen != prevlen) ++bltree_[curlen].freq;
                ++bltree_[kRep3To6].freq;
            } else if (count <= 10) {
                ++bltree_[kRepZero3To10].freq;
            } else {
                ++bltree_[kRepZero11To138].freq;
            }
            count = 0;
            prevlen = curlen;
            if (nextlen == 0) max_count = 138, min_count = 3;
            else if (curlen == nextlen) max_count = 6, min_count = 3;
            else max_count = 7, min_count = 4;
        }
    }

    void send_code(int c, const Node* tree) { sink_.bits(tree[c].code, static_cast<int>(tree[c].len)); }

    void send_tree(const Node* tree, int max_code) {
        int prevlen = -1;
        int nextlen = static_cast<int>(tree[0].len);
        int count = 0;
        int max_count = 7, min_count = 4;
        if (nextlen == 0) max_count = 138, min_count = 3;
        for (int n = 0; n <= max_code; ++n) {
            const int curlen = nextlen;
            nextlen = static_cast<int>(tree[n + 1].len);
            if (++count < max_count && curlen == nextlen) continue;
            if (count < min_count) {
                do send_code(curlen, bltree_.data());
                while (--count != 0);
            } else if (curlen != 0) {
                if (curlen != prevlen) {
                    send_code(curlen, bltree_.data());
                    --count;
                }
                send_code(kRep3To6, bltree_.data());
                sink_.bits(static_cast<std::uint32_t>(count - 3), 2);
            } else if (count <= 10) {
                send_code(kRepZero3To10, bltree_.data());
                sink_.bits(static_cast<std::uint32_t>(count - 3), 3);
            } else {
                send_code(kRepZero11To138, bltree_.data());
                sink_.bits(static_cast<std::uint32_t>(count - 11), 7);
            }
            count = 0;
            prevlen = curlen;
            if (nextlen == 0) max_count = 138, min_count = 3;
            else if (curlen == nextlen) max_count = 6, min_count = 3;
            else max_count = 7, min_count = 4;
        }
    }

    int build_bl_tree() {
        scan_tree(ltree_.data(), l_desc_.max_code);
        scan_tree(dtree_.data(), d_desc_.max_code);
        build_tree(bl_desc_);
        int max_blindex = kBlCodes - 1;
        for (; max_blindex >= 3; --max_blindex)
            if (bltree_[kBlOrder[max_blindex]].len != 0) break;
        opt_len_ += 3 * (static_cast<std::uint64_t>(max_blindex) + 1) + 5 + 5 + 4;
        return max_blindex;
    }

    void send_all_trees(int lcodes, int dcodes, int blcodes) {
        sink_.bits(static_cast<std::uint32_t>(lcodes - 257), 5);
        sink_.bits(static_cast<std::uint32_t>(dcodes - 1), 5);
        sink_.bits(static_cast<std::uint32_t>(blcodes - 4), 4);
        for (int rank = 0; rank < blcodes; ++rank) sink_.bits(bltree_[kBlOrder[rank]].len, 3);
        send_tree(ltree_.data(), lcodes - 1);
        send_tree(dtree_.data(), dcodes - 1);
    }

    void compress_block(const Node* ltree, const Node* dtree) {
        const Statics& st = statics();
        for (std::size_t i = 0; i < dist_.size(); ++i) {
            std::uint32_t dist = dist_[i];
            std::uint32_t lc = lc_[i];
            if (dist == 0) {
                send_code(static_cast<int>(lc), ltree);
                continue;
            }
            // Each code with its extra bits after it, as one write (none
            // for a code without: length 258's base is not its length).
            std::uint32_t code = st.length_code[lc];
            const Node& lnode = ltree[code + kLiterals + 1];
            int extra = kExtraLbits[code];
            const std::uint32_t lextra = extra != 0 ? lc - st.base_length[code] : 0;
            sink_.bits(lnode.code | (lextra << lnode.len), static_cast<int>(lnode.len) + extra);
            --dist;
            code = st.d_code(dist);
            const Node& dnode = dtree[code];
            extra = kExtraDbits[code];
            const std::uint32_t dextra = extra != 0 ? dist - st.base_dist[code] : 0;
            sink_.bits(dnode.code | (dextra << dnode.len), static_cast<int>(dnode.len) + extra);
        }
        send_code(kEndBlock, ltree);
    }

    BitSink sink_;
    std::vector<std::uint16_t> dist_;
    std::vector<std::uint8_t> lc_;
    std::array<Node, kHeapSize> ltree_{};
    std::array<Node, 2 * kDCodes + 1> dtree_{};
    std::array<Node, 2 * kBlCodes + 1> bltree_{};
    StaticDesc l_stat_{}, d_stat_{}, bl_stat_{};
    TreeDesc l_desc_{}, d_desc_{}, bl_desc_{};
    std::array<int, 2 * kLCodes + 1> heap_{};
    int heap_len_ = 0;
    int heap_max_ = 0;
    std::array<std::uint8_t, 2 * kLCodes + 1> depth_{};
    std::array<std::uint32_t, kMaxBits + 1> bl_count_{};
    std::uint64_t opt_len_ = 0;
    std::uint64_t static_len_ = 0;
};

// ---------------------------------------------------------------------------
// Hash chains and searches.

// Positions a span of the exact parse covers (its chains are linked before
// the parse starts on it); the searches of a span are made on the pool in
// stretches while the parse walks it.
constexpr std::uint64_t kSpan = 1u << 19;
// Fewer searches than one in this many positions of a span end the
// ten-byte links.
constexpr std::uint64_t kFewSearches = 8;
constexpr std::uint64_t kStretchMin = 8u << 10;
// The least stretch the chains are linked in: each first takes the window
// before it.
constexpr std::uint64_t kLinkStretchMin = 32u << 10;

// The working memory of one stream, kept for the next one: on a loaded
// machine touching fresh pages costs more than the searches of a small
// image. Taken from a shared list, never per thread, since a thread waiting
// for its pool work may start another image's stream.
struct Scratch {
    // The positions the chains of one span and its window hold, and the
    // searches of one span, for a stream of n bytes: made as large as the
    // largest stream the scratch has served (a small image needs no span's
    // worth).
    void fit(std::uint64_t n) {
        const auto range = static_cast<std::size_t>(std::max<std::uint64_t>(std::min(n, kSpan + kWSize), 1));
        if (range <= capacity) return;
        links.reset(new std::uint32_t[range]);
        for (auto& l : longs) l.reset(new std::uint32_t[range]);
        sorted.reset(new std::uint32_t[range]);
        rank.reset(new std::uint32_t[range]);
        memo.reset(new std::uint32_t[std::min<std::size_t>(range, kSpan)]);
        capacity = range;
    }
    std::size_t capacity = 0;
    std::unique_ptr<std::uint32_t[]> links;
    std::array<std::unique_ptr<std::uint32_t[]>, kLongKinds> longs;
    std::unique_ptr<std::uint32_t[]> sorted;
    std::unique_ptr<std::uint32_t[]> rank;
    std::unique_ptr<std::uint32_t[]> bucket{new std::uint32_t[kHashSize + 1]};
    std::unique_ptr<std::uint32_t[]> memo;
    // The newest position of each three-byte hash and of each long hash, one table for
    // each stretch the chains are linked in, and the counts of each
    // three-byte hash, one table for each part the positions are sorted in;
    // made when first needed.
    std::vector<std::unique_ptr<std::uint32_t[]>> heads;
    std::vector<std::unique_ptr<std::uint32_t[]>> counts;
    std::unique_ptr<std::uint8_t[]> window{new std::uint8_t[kWindowSize]};
};

class ScratchList {
public:
    std::unique_ptr<Scratch> take() {
        {
            std::lock_guard lock(mu_);
            if (!free_.empty()) {
                auto s = std::move(free_.back());
                free_.pop_back();
                return s;
            }
        }
        return std::make_unique<Scratch>();
    }
    void give(std::unique_ptr<Scratch> s) {
        std::lock_guard lock(mu_);
        if (free_.size() < kKept) free_.push_back(std::move(s));
    }

private:
    static constexpr std::size_t kKept = 8;
    std::mutex mu_;
    std::vector<std::unique_ptr<Scratch>> free_;
};

ScratchList& scratch_list() {
    static ScratchList list;
    return list;
}

// The hash chains of the positions of one span and of the window before it
// (0 for none: zlib's chains cannot name position 0 either):
// - each position's previous position with the same three-byte hash, zlib's
//   own chain;
// - its previous position with the same six-byte hash: every candidate that
//   can give a match the filtered strategy keeps (six bytes or more) begins
//   with the same six bytes, so a search need look at no other; and its
//   previous position with the same ten-byte hash, for the walk once a
//   match is ten bytes long or more;
// - the positions of each three-byte hash in order, and each position's
//   place among them, which tell where zlib's chain of 4096 or 1024
//   candidates ends without walking it.
class Links {
public:
    // For a stream of n bytes.
    Links(Scratch& s, std::uint64_t n)
        : long_bits_(n <= kShortStream ? kShortStreamLongHashBits : kLongHashBits), links_(s.links.get()), sorted_(s.sorted.get()), rank_(s.rank.get()),
          bucket_(s.bucket.get()), heads_(s.heads), counts_(s.counts) {
        for (std::size_t k = 0; k < kLongKinds; ++k) longs_[k] = s.longs[k].get();
    }

    std::uint32_t at(std::uint64_t p) const { return links_[static_cast<std::size_t>(p - base_)]; }
    std::uint32_t at_long(std::size_t kind, std::uint64_t p) const { return longs_[kind][static_cast<std::size_t>(p - base_)]; }
    // The end of the positions whose links of each long kind are made.
    std::uint64_t long_end(std::size_t kind) const { return long_end_[kind]; }
    // Makes no more ten-byte links: the walks keep to the six-byte chains
    // from the positions past those made, which give the same matches.
    void stop_tens() { tens_ = false; }

    // The oldest of the `chain` candidates zlib's chain from p visits at
    // most; 0 when the chain within this range is shorter.
    std::uint64_t chain_end(const std::uint8_t* data, std::uint64_t p, std::uint32_t chain) const {
        const std::uint32_t r = rank_[static_cast<std::size_t>(p - base_)];
        if (r < chain) return 0;
        return sorted_[bucket_[hash3(data + p)] + r - chain];
    }

    // Extends the chains to [from, to) (to - from at most a span, to at most
    // n - 2), keeping those of the window before `from`; the links of each
    // long kind up to the last position its bytes fit before n.
    void extend(const std::uint8_t* data, std::uint64_t from, std::uint64_t to, std::uint64_t n) {
        std::array<std::uint64_t, kLongKinds> ends{};
        for (std::size_t k = 0; k < kLongKinds; ++k) ends[k] = std::min(to, n >= kLongLengths[k] ? n - kLongLengths[k] + 1 : 0);
        if (!tens_) ends[1] = 0;
        const std::uint64_t keep_from = from > kWSize ? from - kWSize : 0;
        if (keep_from > base_) {
            const std::uint64_t kept = end_ > keep_from ? end_ - keep_from : 0;
            const std::size_t bytes = static_cast<std::size_t>(kept) * sizeof(std::uint32_t);
            std::memmove(links_, links_ + (keep_from - base_), bytes);
            for (auto* l : longs_) std::memmove(l, l + (keep_from - base_), bytes);
            base_ = keep_from;
        }
        // The links are made in stretches on the pool, each from a table
        // of its own that first takes the window before the stretch. A
        // stretch thus misses only positions more than a window back,
        // which link to nothing in place: every use of a link takes one as
        // far back the same as none (a head past the window is not
        // searched, a chain stops at the window's edge). A table is
        // cleared once a stream: what an earlier stretch left in it lies
        // before the window of any later one (stretches are a window long
        // at least) and is read as none. The first stretch goes on from the
        // table of the span before's last, which needs no window taken.
        const std::uint64_t len = to > from ? to - from : 0;
        const unsigned threads = std::max(platform::pool::threads(), 1u);
        const std::uint64_t stretches =
            std::clamp<std::uint64_t>(len / kLinkStretchMin, 1, static_cast<std::uint64_t>(threads));
        const std::uint64_t each = (len + stretches - 1) / stretches;
        while (heads_.size() < stretches)
            heads_.push_back(std::unique_ptr<std::uint32_t[]>(new std::uint32_t[kHashSize + kLongKinds * kHash6Size]));
        const std::size_t cleared = cleared_;
        platform::pool::for_each(static_cast<std::size_t>(stretches), [&](std::size_t i) {
            const std::uint64_t a = from + i * each;
            const std::uint64_t b = std::min(to, a + each);
            if (a >= b) return;
            std::uint32_t* head = heads_[i].get();
            const std::size_t long_size = std::size_t{1} << long_bits_;
            if (i >= cleared) std::fill(head, head + kHashSize + kLongKinds * long_size, 0u);
            const std::uint64_t pa = a > kWSize ? a - kWSize : 0;
            if (i != 0 || a != continued_) {
                for (std::uint64_t p = pa; p < a; ++p) head[hash3(data + p)] = static_cast<std::uint32_t>(p);
            }
            for (std::uint64_t p = a; p < b; ++p) {
                const std::uint32_t h = hash3(data + p);
                const std::uint32_t v = head[h];
                links_[static_cast<std::size_t>(p - base_)] = v >= pa ? v : 0u;
                head[h] = static_cast<std::uint32_t>(p);
            }
            const bool warm = i != 0 || a != continued_;
            link_longs(data, head + kHashSize, head + kHashSize + long_size, pa, a, b, ends, warm);
        });
        cleared_ = std::max<std::size_t>(cleared_, static_cast<std::size_t>(stretches));
        if (len > 0) {
            std::swap(heads_[0], heads_[static_cast<std::size_t>(stretches - 1)]);
            continued_ = to;
        }
        end_ = std::max(end_, to);
        for (std::size_t k = 0; k < kLongKinds; ++k) long_end_[k] = std::max(long_end_[k], ends[k]);
        // The range's positions sorted by hash, each with its place within
        // its hash: counted in parts on the pool, each part's share of a hash placed
        // after the shares of the parts before it, so that the order within
        // a hash is the positions' own.
        const std::uint64_t range = end_ - base_;
        const std::uint64_t parts = std::clamp<std::uint64_t>(range / kLinkStretchMin, 1, stretches);
        const std::uint64_t part = (range + parts - 1) / parts;
        while (counts_.size() < parts) counts_.push_back(std::unique_ptr<std::uint32_t[]>(new std::uint32_t[kHashSize]));
        platform::pool::for_each(static_cast<std::size_t>(parts), [&](std::size_t i) {
            std::uint32_t* count = counts_[i].get();
            std::fill(count, count + kHashSize, 0u);
            const std::uint64_t a = base_ + i * part;
            const std::uint64_t b = std::min(end_, a + part);
            for (std::uint64_t p = a; p < b; ++p) ++count[hash3(data + p)];
        });
        // The places: each block of hashes summed on the pool, the blocks'
        // starts in order, then each block's places from its start.
        constexpr std::uint32_t kBlocks = 32;
        constexpr std::uint32_t kBlockHashes = kHashSize / kBlocks;
        std::array<std::uint32_t, kBlocks + 1> block_start{};
        platform::pool::for_each(kBlocks, [&](std::size_t b) {
            std::uint32_t sum = 0;
            for (std::uint32_t h = static_cast<std::uint32_t>(b) * kBlockHashes; h < (b + 1) * kBlockHashes; ++h)
                for (std::size_t i = 0; i < parts; ++i) sum += counts_[i][h];
            block_start[b + 1] = sum;
        });
        for (std::uint32_t b = 0; b < kBlocks; ++b) block_start[b + 1] += block_start[b];
        platform::pool::for_each(kBlocks, [&](std::size_t b) {
            std::uint32_t at = block_start[b];
            for (std::uint32_t h = static_cast<std::uint32_t>(b) * kBlockHashes; h < (b + 1) * kBlockHashes; ++h) {
                bucket_[h] = at;
                for (std::size_t i = 0; i < parts; ++i) {
                    std::uint32_t& slot = counts_[i][h];
                    const std::uint32_t c = slot;
                    slot = at;  // the part's first place in the hash
                    at += c;
                }
            }
        });
        bucket_[kHashSize] = block_start[kBlocks];
        platform::pool::for_each(static_cast<std::size_t>(parts), [&](std::size_t i) {
            std::uint32_t* next = counts_[i].get();
            const std::uint64_t a = base_ + i * part;
            const std::uint64_t b = std::min(end_, a + part);
            // chain_end reads a hash's positions in order only once a rank
            // reaches the shorter chain, so only the hashes with more
            // positions than that are written out in order: the rest would
            // be scattered over the whole array for nothing.
            for (std::uint64_t p = a; p < b; ++p) {
                const std::uint32_t h = hash3(data + p);
                const std::uint32_t place = next[h]++;
                const std::uint32_t first = bucket_[h];
                if (bucket_[h + 1] - first > (kMaxChain >> 2)) sorted_[place] = static_cast<std::uint32_t>(p);
                rank_[static_cast<std::size_t>(p - base_)] = place - first;
            }
        });
    }

private:
    // The links of both long kinds of [a, b), each up to its end (the
    // ten-byte kind's is the nearer), their head tables first taking
    // [pa, a) when `warm`: one pass for both where both fit.
    void link_longs(const std::uint8_t* data, std::uint32_t* head6, std::uint32_t* head10, std::uint64_t pa,
                    std::uint64_t a, std::uint64_t b, const std::array<std::uint64_t, kLongKinds>& ends, bool warm) {
        static_assert(kLongKinds == 2 && kLongLengths[0] == 6 && kLongLengths[1] == 10);
        const int bits = long_bits_;
        const std::uint64_t end6 = ends[0], end10 = ends[1];
        std::uint32_t* links6 = longs_[0];
        std::uint32_t* links10 = longs_[1];
        if (warm) {
            const std::uint64_t w = std::max(pa, std::min(a, end10));
            for (std::uint64_t p = pa; p < w; ++p) {
                const auto [h6, h10] = hash6_10(data + p, bits);
                head6[h6] = static_cast<std::uint32_t>(p);
                head10[h10] = static_cast<std::uint32_t>(p);
            }
            for (std::uint64_t p = w; p < std::min(a, end6); ++p) head6[hash6(data + p, bits)] = static_cast<std::uint32_t>(p);
        }
        const auto link = [&](std::uint32_t* head, std::uint32_t* links, std::uint32_t h, std::uint64_t p) {
            const std::uint32_t v = head[h];
            links[static_cast<std::size_t>(p - base_)] = v >= pa ? v : 0u;
            head[h] = static_cast<std::uint32_t>(p);
        };
        const std::uint64_t both = std::max(a, std::min(b, end10));
        for (std::uint64_t p = a; p < both; ++p) {
            const auto [h6, h10] = hash6_10(data + p, bits);
            link(head6, links6, h6, p);
            link(head10, links10, h10, p);
        }
        for (std::uint64_t p = both; p < std::min(b, end6); ++p) link(head6, links6, hash6(data + p, bits), p);
    }

    int long_bits_;
    std::uint32_t* links_;
    std::array<std::uint32_t*, kLongKinds> longs_{};
    std::uint32_t* sorted_;
    std::uint32_t* rank_;
    std::uint32_t* bucket_;
    std::vector<std::unique_ptr<std::uint32_t[]>>& heads_;
    std::vector<std::unique_ptr<std::uint32_t[]>>& counts_;
    std::size_t cleared_ = 0;      // head tables cleared in this stream
    std::uint64_t continued_ = 0;  // where the first head table's positions end
    std::uint64_t base_ = 0;
    std::uint64_t end_ = 0;
    std::array<std::uint64_t, kLongKinds> long_end_{};
    bool tens_ = true;
};

// The common length of a and b, at most 258.
std::uint32_t common_length(const std::uint8_t* a, const std::uint8_t* b) {
    std::uint32_t len = 0;
    while (len + 8 <= kMaxMatch) {
        std::uint64_t x, y;
        std::memcpy(&x, a + len, 8);
        std::memcpy(&y, b + len, 8);
        if (x != y) return len + static_cast<std::uint32_t>(std::countr_zero(x ^ y) >> 3);
        len += 8;
    }
    while (len < kMaxMatch && a[len] == b[len]) ++len;
    return len;
}

struct Found {
    std::uint32_t len = kMinMatch - 1;
    std::uint32_t dist = 0;
};

// What zlib's search at p gives away from the end (at least 262 bytes
// follow p), for the chain from `head` of at most `chain` candidates later
// than p - 32506 (the head itself may be at 32506): the longest match, at
// most 258, the first of equal lengths, stopping at the first of 258. A
// match shorter than six is reported as none: the filtered strategy drops
// it and a pending longer match wins over it, so its length and place never
// reach the output.
Found search_chain(const std::uint8_t* data, const Links& links, std::uint64_t p, std::uint64_t head,
                   std::uint32_t chain) {
    constexpr std::uint32_t kShortest = kFilteredShort + 1;
    const std::uint64_t limit = p > kMaxDist ? p - kMaxDist : 0;
    const std::uint8_t* scan = data + p;
    if (head <= limit) {
        // The head at the window's far edge is the only candidate.
        const std::uint32_t len = common_length(data + head, scan);
        return len >= kShortest ? Found{len, static_cast<std::uint32_t>(p - head)} : Found{};
    }
    const std::uint64_t lower = std::max(limit + 1, links.chain_end(data, p, chain));
    std::uint32_t best = kShortest - 1;
    std::uint64_t start = p;
    // The candidates are walked as the positions q = cur + shift of a long
    // chain (six or ten bytes) from p + shift, newest first. A candidate
    // that beats `best` agrees with p on its bytes 0 to best, so on the six
    // or ten that end at byte best - 1: each time best grows the walk moves
    // to the chain of such bytes (through the candidate just taken, which
    // agrees with p on them and so is on it), where the candidates that
    // share only a short start with p are often far fewer.
    // The candidates that can beat best are the same on every such chain
    // and are met in the same order, so the result is that of the walk of
    // p's own chain.
    std::uint64_t shift = 0;
    std::size_t kind = 0;
    std::uint16_t end_pair;
    std::memcpy(&end_pair, scan + best - 1, 2);
    for (std::uint64_t q = links.at_long(0, p); q >= lower + shift; q = links.at_long(kind, q)) {
        const std::uint64_t cur = q - shift;
        const std::uint8_t* m = data + cur;
        // Bytes best - 1 and best first, as one load.
        std::uint16_t pair;
        std::memcpy(&pair, m + best - 1, 2);
        if (pair != end_pair) continue;
        const std::uint32_t len = common_length(m, scan);
        if (len > best) {
            start = cur;
            best = len;
            if (len >= kNiceMatch) break;
            std::memcpy(&end_pair, scan + best - 1, 2);
        }
        // The candidate agrees with p on its first `len` bytes, so it is on
        // the chain of any six of them, and a candidate that beats best is
        // too. Of a few such chains the walk keeps to the one whose next
        // candidate is the oldest, so it is not led into a chain of one
        // byte repeated.
        if (len < kShortest) continue;
        const std::uint64_t here = links.at_long(kind, q);
        std::uint64_t next_cand = here < shift ? 0 : here - shift + 1;
        const auto consider = [&](std::size_t j, std::uint64_t next) {
            if ((next == shift && j == kind) || p + next >= links.long_end(j)) return;
            const std::uint64_t there = links.at_long(j, cur + next);
            const std::uint64_t cand = there < next ? 0 : there - next + 1;
            if (cand < next_cand) {
                next_cand = cand;
                shift = next;
                kind = j;
                q = cur + shift;
            }
        };
        for (std::size_t j = kLongKinds; j-- > 1;) {
            if (len < kLongLengths[j]) continue;
            const std::uint64_t top = len - kLongLengths[j];
            consider(j, top);
            consider(j, top / 2);
        }
        {
            const std::uint64_t top = len - kShortest;
            for (const std::uint64_t next : {top, top / 2, top / 4, top - top / 4}) consider(0, next);
        }
    }
    return best >= kShortest ? Found{best, static_cast<std::uint32_t>(p - start)} : Found{};
}

// Remembered searches of one span: the chain class (cut or not) in the top
// bit, the length in bits 16 to 30, the distance below.
constexpr std::uint32_t kUnsearched = 0xFFFFFFFF;
std::uint32_t pack(bool cut, const Found& f) { return (cut ? 0x80000000u : 0u) | (f.len << 16) | f.dist; }

// The lazy parse of [from, to) (positions at least 262 bytes from the end)
// from a fresh state, remembering every search in memo (indexed from
// memo_base).
void speculate(const std::uint8_t* data, const Links& links, std::uint64_t from, std::uint64_t to,
               std::uint32_t* memo, std::uint64_t memo_base) {
    std::uint32_t match_length = kMinMatch - 1;
    bool available = false;
    std::uint64_t p = from;
    while (p < to) {
        const std::uint32_t prev_length = match_length;
        match_length = kMinMatch - 1;
        const std::uint64_t head = links.at(p);
        if (head != 0 && prev_length < kMaxLazy && p - head <= kMaxDist) {
            const bool cut = prev_length >= kGoodMatch;
            const Found f = search_chain(data, links, p, head, cut ? kMaxChain >> 2 : kMaxChain);
            memo[p - memo_base] = pack(cut, f);
            match_length = f.len > prev_length ? f.len : prev_length;
            if (match_length <= kFilteredShort) match_length = kMinMatch - 1;
        }
        if (prev_length >= kMinMatch && match_length <= prev_length) {
            p += prev_length - 1;
            available = false;
            match_length = kMinMatch - 1;
        } else if (available) {
            ++p;
        } else {
            available = true;
            ++p;
        }
    }
}

// The remembered searches of one span, made in stretches (each from a
// fresh state) while the exact parse walks the span. Stretches are taken in
// order, by the pool's threads and by the parse itself: when the parse
// needs a stretch nobody has taken, it makes it; when one another thread is
// making is not yet done, it makes the next untaken one meanwhile, and waits
// only when none is left. The parse thus never waits for work that has not
// started, with any number of threads. A stretch's searches are read once
// its flag is set; the parse reads only stretches at or after the one it is
// in, so the ones it has passed may be left unmade.
class SpanSearches {
public:
    SpanSearches(const std::uint8_t* data, const Links& links, std::uint32_t* memo, std::uint64_t lo, std::uint64_t end,
                 std::uint64_t stretches)
        : data_(data), links_(links), memo_(memo), lo_(lo), end_(end),
          stretches_(static_cast<std::size_t>(stretches)),
          each_(stretches > 0 ? (end - lo + stretches - 1) / stretches : 1), ready_end_(lo),
          done_(new std::atomic<bool>[stretches_ > 0 ? stretches_ : 1]) {
        for (std::size_t i = 0; i < stretches_; ++i) done_[i].store(false, std::memory_order_relaxed);
    }

    // Makes stretches in order until none is left untaken.
    void work() {
        for (;;) {
            const std::size_t i = next_.fetch_add(1, std::memory_order_relaxed);
            if (i >= stretches_) return;
            make(i);
        }
    }

    // The remembered search at p, or kUnsearched; only the parse calls this,
    // with p never decreasing.
    std::uint32_t at(std::uint64_t p) {
        if (p < lo_ || p >= end_) return kUnsearched;
        if (p >= ready_end_) wait_for(static_cast<std::size_t>((p - lo_) / each_));
        return memo_[p - lo_];
    }

private:
    void make(std::size_t i) {
        const std::uint64_t a = lo_ + i * each_;
        const std::uint64_t b = std::min(end_, a + each_);
        if (a < b) {
            std::fill(memo_ + (a - lo_), memo_ + (b - lo_), kUnsearched);
            speculate(data_, links_, a, b, memo_, lo_);
        }
        done_[i].store(true, std::memory_order_release);
    }

    void wait_for(std::size_t i) {
        for (;;) {
            if (done_[i].load(std::memory_order_acquire)) break;
            std::size_t c = next_.load(std::memory_order_relaxed);
            if (c <= i) {
                // Untaken (with any before it the parse has passed).
                if (next_.compare_exchange_weak(c, i + 1, std::memory_order_relaxed)) make(i);
                continue;
            }
            if (c < stretches_) {
                if (next_.compare_exchange_weak(c, c + 1, std::memory_order_relaxed)) make(c);
                continue;
            }
            std::this_thread::yield();
        }
        ready_end_ = std::min(end_, lo_ + (i + 1) * each_);
    }

    const std::uint8_t* data_;
    const Links& links_;
    std::uint32_t* memo_;
    std::uint64_t lo_;
    std::uint64_t end_;
    std::size_t stretches_;
    std::uint64_t each_;
    std::uint64_t ready_end_;
    std::unique_ptr<std::atomic<bool>[]> done_;
    std::atomic<std::size_t> next_{0};
};

// zlib's deflate state over the whole input, its window filled as zlib
// fills it from calls of `chunk` bytes.
class Deflater {
public:
    Deflater(std::span<const std::uint8_t> data, std::size_t chunk, std::vector<std::uint8_t>& out, Scratch& scratch)
        : data_(data), n_(data.size()), chunk_(std::max<std::size_t>(chunk, 1)), coder_(out),
          window_(scratch.window.get()) {
        std::fill(window_, window_ + kWindowSize, std::uint8_t{0});
        avail_in_ = std::min<std::uint64_t>(chunk_, n_);
        delivered_ = avail_in_;
    }

    // Runs the parse up to the first position at `stop` or later, or to the
    // end and the last block when `stop` is the data's end.
    void run(const Links& links, SpanSearches& searches, std::uint64_t stop) {
        const bool to_end = stop >= n_;
        for (;;) {
            if (!to_end && strstart_ >= stop) return;
            if (lookahead_ < kMinLookahead) {
                fill_window();
                while (lookahead_ < kMinLookahead && !finishing_) {
                    if (delivered_ < n_) {
                        avail_in_ = std::min<std::uint64_t>(chunk_, n_ - delivered_);
                        delivered_ += avail_in_;
                    } else {
                        finishing_ = true;
                    }
                    fill_window();
                }
                if (lookahead_ == 0) break;
            }
            bool head_ok = false;
            std::uint64_t head = 0;
            if (lookahead_ >= kMinMatch) {
                head = links.at(strstart_);
                head_ok = head > base_;
            }
            const std::uint32_t prev_length = match_length_;
            const std::uint64_t prev_match = match_start_;
            match_length_ = kMinMatch - 1;
            if (head_ok && prev_length < kMaxLazy && strstart_ - head <= kMaxDist) {
                search(links, searches, head, prev_length);
                if (match_length_ <= kFilteredShort) match_length_ = kMinMatch - 1;
            }
            if (prev_length >= kMinMatch && match_length_ <= prev_length) {
                const bool full = coder_.match(static_cast<std::uint32_t>(strstart_ - 1 - prev_match),
                                               prev_length - kMinMatch);
                lookahead_ -= prev_length - 1;
                strstart_ += prev_length - 1;
                available_ = false;
                match_length_ = kMinMatch - 1;
                if (full) flush_block(false);
            } else if (available_) {
                const bool full = coder_.literal(data_[strstart_ - 1]);
                if (full) flush_block(false);
                ++strstart_;
                --lookahead_;
            } else {
                available_ = true;
                ++strstart_;
                --lookahead_;
            }
        }
        if (available_) {
            coder_.literal(data_[strstart_ - 1]);
            available_ = false;
        }
        flush_block(true);
    }

    bool ok() const { return ok_; }
    // The searches made or read so far.
    std::uint64_t searched() const { return searched_; }

private:
    void fill_window() {
        do {
            std::uint64_t more = kWindowSize - lookahead_ - (strstart_ - base_);
            if (strstart_ - base_ >= kWSize + kMaxDist) {
                std::memcpy(window_, window_ + kWSize, static_cast<std::size_t>(kWSize - more));
                base_ += kWSize;
                more += kWSize;
            }
            if (avail_in_ == 0) break;
            const std::uint64_t k = std::min(avail_in_, more);
            const std::uint64_t at = delivered_ - avail_in_;
            std::memcpy(window_ + (strstart_ - base_) + lookahead_, data_.data() + at, static_cast<std::size_t>(k));
            avail_in_ -= k;
            lookahead_ += k;
        } while (lookahead_ < kMinLookahead && avail_in_ != 0);
        if (high_water_ < kWindowSize) {
            const std::uint64_t curr = (strstart_ - base_) + lookahead_;
            if (high_water_ < curr) {
                const std::uint64_t init = std::min(kWindowSize - curr, kWinInit);
                std::memset(window_ + curr, 0, static_cast<std::size_t>(init));
                high_water_ = curr + init;
            } else if (high_water_ < curr + kWinInit) {
                const std::uint64_t init = std::min(curr + kWinInit - high_water_, kWindowSize - high_water_);
                std::memset(window_ + high_water_, 0, static_cast<std::size_t>(init));
                high_water_ += init;
            }
        }
    }

    void search(const Links& links, SpanSearches& searches, std::uint64_t head, std::uint32_t prev_length) {
        const std::uint64_t p = strstart_;
        if (n_ - p < kMinLookahead) return search_in_window(links, head, prev_length);
        const bool cut = prev_length >= kGoodMatch;
        ++searched_;
        Found f;
        const std::uint32_t m = searches.at(p);
        if (m != kUnsearched && ((m & 0x80000000u) != 0) == cut) {
            f.len = (m >> 16) & 0x7FFF;
            f.dist = m & 0xFFFF;
        } else {
            f = search_chain(data_.data(), links, p, head, cut ? kMaxChain >> 2 : kMaxChain);
        }
        if (f.len > prev_length) {
            match_length_ = f.len;
            match_start_ = p - f.dist;
        } else {
            match_length_ = prev_length;
        }
    }

    // zlib's search over its window, near the end where it reads past the
    // data.
    void search_in_window(const Links& links, std::uint64_t head, std::uint32_t prev_length) {
        std::uint32_t chain = kMaxChain;
        const std::uint64_t s = strstart_ - base_;
        const std::uint8_t* w = window_;
        const std::uint8_t* scan = w + s;
        std::uint32_t best = prev_length;
        std::uint32_t nice = kNiceMatch;
        const std::uint64_t limit = s > kMaxDist ? s - kMaxDist : 0;
        if (prev_length >= kGoodMatch) chain >>= 2;
        if (nice > lookahead_) nice = static_cast<std::uint32_t>(lookahead_);
        std::uint8_t end1 = scan[best - 1], end = scan[best];
        std::uint64_t cur = head - base_;
        do {
            const std::uint8_t* m = w + cur;
            if (m[best] == end && m[best - 1] == end1 && m[0] == scan[0] && m[1] == scan[1]) {
                // Byte 2 is equal when the hashes and the first two bytes
                // are; the bytes from 3 on are compared up to byte 258.
                std::uint32_t len = 3;
                while (len < kMaxMatch && m[len] == scan[len]) ++len;
                if (len > best) {
                    match_start_ = cur + base_;
                    best = len;
                    if (len >= nice) break;
                    end1 = scan[best - 1];
                    end = scan[best];
                }
            }
            const std::uint64_t link = links.at(cur + base_);
            cur = link > base_ ? link - base_ : 0;
        } while (cur > limit && --chain != 0);
        match_length_ = best <= lookahead_ ? best : static_cast<std::uint32_t>(lookahead_);
    }

    void flush_block(bool last) {
        const std::uint8_t* stored = block_start_ >= base_ ? data_.data() + block_start_ : nullptr;
        if (!coder_.flush(stored, strstart_ - block_start_, last)) ok_ = false;
        block_start_ = strstart_;
    }

    std::span<const std::uint8_t> data_;
    std::uint64_t n_;
    std::uint64_t chunk_;
    BlockCoder coder_;
    std::uint8_t* window_;
    std::uint64_t high_water_ = 0;
    std::uint64_t base_ = 0;
    std::uint64_t strstart_ = 0;
    std::uint64_t lookahead_ = 0;
    std::uint64_t block_start_ = 0;
    std::uint64_t avail_in_ = 0;
    std::uint64_t delivered_ = 0;
    bool finishing_ = false;
    std::uint32_t match_length_ = kMinMatch - 1;
    std::uint64_t match_start_ = 0;
    bool available_ = false;
    bool ok_ = true;
    std::uint64_t searched_ = 0;
};

}  // namespace
}  // namespace png9

std::optional<std::vector<std::uint8_t>> zlib_level9_filtered(std::span<const std::uint8_t> data, std::size_t chunk) {
    using namespace png9;
    if (data.size() >= 0x7FFFFFFF) return std::nullopt;
    const std::uint64_t n = data.size();
    std::vector<std::uint8_t> out = {0x78, 0xDA};
    // Every position at least 262 bytes from the end is searched away from
    // the window's edge.
    const std::uint64_t open_end = n >= kMinLookahead ? n - kMinLookahead + 1 : 0;
    const std::uint64_t hashed_end = n >= kMinMatch ? n - kMinMatch + 1 : 0;
    std::unique_ptr<Scratch> scratch = scratch_list().take();
    scratch->fit(n);
    Links links(*scratch, n);
    Deflater deflater(data, chunk, out, *scratch);
    std::uint32_t* memo = scratch->memo.get();
    const unsigned threads = std::max(platform::pool::threads(), 1u);
    std::uint64_t lo = 0;
    for (;;) {
        const std::uint64_t hi = std::min(n, lo + kSpan);
        links.extend(data.data(), std::min(lo, hashed_end), std::min(hi, hashed_end), n);
        const std::uint64_t spec_end = std::min(hi, open_end);
        const std::uint64_t len = spec_end > lo ? spec_end - lo : 0;
        const std::uint64_t stretches =
            len > 0 ? std::clamp<std::uint64_t>(len / kStretchMin, 1, static_cast<std::uint64_t>(threads) * 16) : 0;
        SpanSearches searches(data.data(), links, memo, lo, spec_end, stretches);
        const std::uint64_t searched = deflater.searched();
        if (threads > 1 && stretches > 1) {
            // The parse on one thread, the stretches on the others.
            platform::pool::join(
                [&] {
                    deflater.run(links, searches, hi);
                    return 0;
                },
                [&] {
                    platform::pool::for_each(threads - 1, [&](std::size_t) { searches.work(); });
                    return 0;
                });
        } else {
            deflater.run(links, searches, hi);
        }
        if (hi >= n) break;
        // Where a span's searches were few (long matches, as over a picture
        // of flat colours), the ten-byte links cost more to make than their
        // walks save: the rest of the stream goes without them.
        if (deflater.searched() - searched < (hi - lo) / kFewSearches) links.stop_tens();
        lo = hi;
    }
    scratch_list().give(std::move(scratch));
    if (!deflater.ok()) return std::nullopt;
    // The Adler-32 summed in parts on the pool, then combined.
    constexpr std::size_t kAdlerPart = 64u << 10;
    const std::size_t adler_parts = std::max<std::size_t>(1, (data.size() + kAdlerPart - 1) / kAdlerPart);
    std::vector<uLong> sums(adler_parts);
    platform::pool::for_each(adler_parts, [&](std::size_t i) {
        const std::size_t a = i * kAdlerPart;
        const std::size_t b = std::min(data.size(), a + kAdlerPart);
        sums[i] = adler32_z(adler32(0L, Z_NULL, 0), data.data() + a, b - a);
    });
    uLong adler = sums[0];
    for (std::size_t i = 1; i < adler_parts; ++i)
        adler = adler32_combine(adler, sums[i], static_cast<z_off_t>(std::min(data.size() - i * kAdlerPart, kAdlerPart)));
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(adler >> shift));
    return out;
}

namespace png9 {
namespace {

// PNG's Paeth predictor of left a, above b and above-left c: the nearest of
// the three to a + b - c, a first, then b, on a tie.
int paeth_predictor(int a, int b, int c) {
    int pa = b - c, pb = a - c, pc = pa + pb;
    pa = pa < 0 ? -pa : pa;
    pb = pb < 0 ? -pb : pb;
    pc = pc < 0 ? -pc : pc;
    return (pa <= pb && pa <= pc) ? a : (pb <= pc) ? b : c;
}

#if defined(__SSE2__)
// Paeth's predictor of sixteen bytes at once, in 16-bit lanes.
__m128i paeth_sse2(__m128i a8, __m128i b8, __m128i c8) {
    const __m128i zero = _mm_setzero_si128();
    const auto abs16 = [&](__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(zero, v)); };
    const auto half = [&](__m128i a, __m128i b, __m128i c) {
        const __m128i pa = abs16(_mm_sub_epi16(b, c));
        const __m128i pb = abs16(_mm_sub_epi16(a, c));
        const __m128i pc = abs16(_mm_add_epi16(_mm_sub_epi16(b, c), _mm_sub_epi16(a, c)));
        const __m128i not_a = _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
        const __m128i take_c = _mm_cmpgt_epi16(pb, pc);
        const __m128i bc = _mm_or_si128(_mm_andnot_si128(take_c, b), _mm_and_si128(take_c, c));
        return _mm_or_si128(_mm_andnot_si128(not_a, a), _mm_and_si128(not_a, bc));
    };
    const __m128i lo = half(_mm_unpacklo_epi8(a8, zero), _mm_unpacklo_epi8(b8, zero), _mm_unpacklo_epi8(c8, zero));
    const __m128i hi = half(_mm_unpackhi_epi8(a8, zero), _mm_unpackhi_epi8(b8, zero), _mm_unpackhi_epi8(c8, zero));
    return _mm_packus_epi16(lo, hi);
}

// The Paeth-filtered bytes of the row from `from` (at least 4) in steps of
// 16 into dst; the place where the steps ended.
std::size_t paeth_write_sse2(const std::uint8_t* rp, const std::uint8_t* pp, std::uint8_t* dst, std::size_t from,
                             std::size_t row) {
    std::size_t i = from;
    for (; i + 16 <= row; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rp + i));
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rp + i - 4));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pp + i));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pp + i - 4));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_sub_epi8(x, paeth_sse2(a, b, c)));
    }
    return i;
}

// The five filters' sums over the row's bytes from `from` (at least 4) in
// steps of 16, added to sums; the place where the steps ended. Sixteen
// bytes at a time: the magnitude of a byte read as signed is the lesser of
// it and its negation read as unsigned; the average is (a + b) >> 1 without
// its carry; Paeth's predictor in 16-bit lanes.
std::size_t filter_sums_sse2(const std::uint8_t* rp, const std::uint8_t* pp, std::size_t from, std::size_t row,
                             std::size_t sums[5]) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i one = _mm_set1_epi8(1);
    __m128i acc[5] = {zero, zero, zero, zero, zero};
    const auto magnitudes = [&](__m128i v) { return _mm_sad_epu8(_mm_min_epu8(v, _mm_sub_epi8(zero, v)), zero); };
    std::size_t i = from;
    for (; i + 16 <= row; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rp + i));
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rp + i - 4));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pp + i));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pp + i - 4));
        const __m128i avg = _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), one));
        const __m128i pred = paeth_sse2(a, b, c);
        acc[0] = _mm_add_epi64(acc[0], magnitudes(x));
        acc[1] = _mm_add_epi64(acc[1], magnitudes(_mm_sub_epi8(x, a)));
        acc[2] = _mm_add_epi64(acc[2], magnitudes(_mm_sub_epi8(x, b)));
        acc[3] = _mm_add_epi64(acc[3], magnitudes(_mm_sub_epi8(x, avg)));
        acc[4] = _mm_add_epi64(acc[4], magnitudes(_mm_sub_epi8(x, pred)));
    }
    for (int f = 0; f < 5; ++f) {
        std::uint64_t lanes[2];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), acc[f]);
        sums[f] += static_cast<std::size_t>(lanes[0] + lanes[1]);
    }
    return i;
}
#endif

}  // namespace
}  // namespace png9

std::vector<std::uint8_t> png_filtered_rows(const RgbaImage& image) {
    using namespace png9;
    const std::size_t w = image.width, h = image.height;
    const std::size_t row = w * 4;
    std::vector<std::uint8_t> out(h * (row + 1));
    if (image.pixels.size() < row * h) return out;
    // |v| of the byte read as signed.
    const auto mag = [](std::uint8_t v) -> std::size_t {
        const int sv = static_cast<std::int8_t>(v);
        return static_cast<std::size_t>(sv < 0 ? -sv : sv);
    };
    const std::vector<std::uint8_t> zeros(row, 0);  // the row above the first
    platform::pool::for_each(h, [&](std::size_t y) {
        const std::uint8_t* rp = image.pixels.data() + y * row;
        const std::uint8_t* pp = y > 0 ? rp - row : zeros.data();
        std::uint8_t* dst = out.data() + y * (row + 1);
        // The sums of the five filters, then the least (the first of equal
        // ones) written out. The first texel has nothing on its left.
        std::size_t sums[5] = {0, 0, 0, 0, 0};
        const std::size_t lead = std::min<std::size_t>(4, row);
        for (std::size_t i = 0; i < lead; ++i) {
            const int b = pp[i];
            const int x = rp[i];
            sums[0] += mag(static_cast<std::uint8_t>(x));
            sums[1] += mag(static_cast<std::uint8_t>(x));
            sums[2] += mag(static_cast<std::uint8_t>(x - b));
            sums[3] += mag(static_cast<std::uint8_t>(x - (b >> 1)));
            sums[4] += mag(static_cast<std::uint8_t>(x - paeth_predictor(0, b, 0)));
        }
        {
            std::size_t s0 = 0, s1 = 0, s2 = 0, s3 = 0, s4 = 0;
            std::size_t i = lead;
#if defined(__SSE2__)
            i = filter_sums_sse2(rp, pp, lead, row, sums);
#endif
            for (; i < row; ++i) {
                const int a = rp[i - 4];
                const int b = pp[i];
                const int c = pp[i - 4];
                const int x = rp[i];
                s0 += mag(static_cast<std::uint8_t>(x));
                s1 += mag(static_cast<std::uint8_t>(x - a));
                s2 += mag(static_cast<std::uint8_t>(x - b));
                s3 += mag(static_cast<std::uint8_t>(x - ((a + b) >> 1)));
                s4 += mag(static_cast<std::uint8_t>(x - paeth_predictor(a, b, c)));
            }
            sums[0] += s0;
            sums[1] += s1;
            sums[2] += s2;
            sums[3] += s3;
            sums[4] += s4;
        }
        int best = 0;
        for (int f = 1; f < 5; ++f)
            if (sums[f] < sums[best]) best = f;
        dst[0] = static_cast<std::uint8_t>(best);
        // One loop for each filter, the first texel apart; Paeth's sixteen
        // bytes at a time where it can.
        const auto write = [&](auto predict, bool paeth) {
            for (std::size_t i = 0; i < lead; ++i) dst[1 + i] = static_cast<std::uint8_t>(rp[i] - predict(0, pp[i], 0));
            std::size_t i = lead;
#if defined(__SSE2__)
            if (paeth) i = paeth_write_sse2(rp, pp, dst + 1, lead, row);
#else
            (void)paeth;
#endif
            for (; i < row; ++i) dst[1 + i] = static_cast<std::uint8_t>(rp[i] - predict(rp[i - 4], pp[i], pp[i - 4]));
        };
        switch (best) {
            case 0: std::memcpy(dst + 1, rp, row); break;
            case 1: write([](int a, int, int) { return a; }, false); break;
            case 2: write([](int, int b, int) { return b; }, false); break;
            case 3: write([](int a, int b, int) { return (a + b) >> 1; }, false); break;
            default: write([](int a, int b, int c) { return paeth_predictor(a, b, c); }, true); break;
        }
    }, 16);
    return out;
}

namespace png9 {
namespace {

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void put_chunk(std::vector<std::uint8_t>& out, const char* type, const std::uint8_t* body, std::size_t len) {
    put_u32(out, static_cast<std::uint32_t>(len));
    const std::size_t at = out.size();
    out.insert(out.end(), type, type + 4);
    if (len > 0) out.insert(out.end(), body, body + len);
    const uLong crc = crc32_z(crc32(0L, Z_NULL, 0), out.data() + at, len + 4);
    put_u32(out, static_cast<std::uint32_t>(crc));
}

// libpng's output buffer: one IDAT each time it fills.
constexpr std::size_t kIdatBytes = 8192;
// libpng's default limit on a side.
constexpr std::uint32_t kLibpngSideLimit = 1000000;

}  // namespace
}  // namespace png9

std::optional<std::vector<std::uint8_t>> encode_png_on_pool(const RgbaImage& image) {
    using namespace png9;
    const std::uint64_t w = image.width, h = image.height;
    if (w < 2 || h < 2 || w > kLibpngSideLimit || h > kLibpngSideLimit) return std::nullopt;
    const std::uint64_t filtered = (4 * w + 1) * h;
    if (filtered <= 16384 || filtered >= 0x7FFFFFFF || image.pixels.size() < 4 * w * h) return std::nullopt;
    const std::vector<std::uint8_t> rows = png_filtered_rows(image);
    auto stream = zlib_level9_filtered(rows, static_cast<std::size_t>(4 * w + 1));
    if (!stream || stream->size() % kIdatBytes == 0) return std::nullopt;
    std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    out.reserve(stream->size() + stream->size() / kIdatBytes * 12 + 64);
    std::uint8_t ihdr[13];
    for (int i = 0; i < 4; ++i) {
        ihdr[i] = static_cast<std::uint8_t>(w >> (24 - 8 * i));
        ihdr[4 + i] = static_cast<std::uint8_t>(h >> (24 - 8 * i));
    }
    ihdr[8] = 8;
    ihdr[9] = 6;
    ihdr[10] = ihdr[11] = ihdr[12] = 0;
    put_chunk(out, "IHDR", ihdr, sizeof ihdr);
    for (std::size_t at = 0; at < stream->size(); at += kIdatBytes)
        put_chunk(out, "IDAT", stream->data() + at, std::min(kIdatBytes, stream->size() - at));
    put_chunk(out, "IEND", nullptr, 0);
    return out;
}

}  // namespace zemt::bake
