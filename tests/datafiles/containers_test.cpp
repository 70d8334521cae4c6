/*
 * Tests the container helpers (vectors, matrices, grids, typed blocks, frame sets and pointer
 * arrays) with every allocation routed through counting hooks. The hooks are installed by
 * u_set_mem_hooks in SetUp and removed in TearDown. They count each allocation call and each
 * non-null free, and a test can set fail_from so that the n-th allocation and all later ones
 * return nullptr. Comparing frees with allocs at the end of a test shows every block went back.
 * fail_from shows how a container unwinds a partial build and which fields it leaves set.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/errors.h"
#include "core/memory.h"
#include "datafiles/containers.h"

namespace {

// Allocation hooks that count calls and can be told to fail from the n-th
// allocation on.
struct HookCounts {
    // Counts calls to any of the three allocation hooks, failed ones included, since should_fail
    // counts before it decides.
    int allocs = 0;
    // Counts only frees of non-null pointers, so freeing nullptr does not upset the balance with
    // allocs.
    int frees = 0;
    int fail_from = -1;  // allocation number (1-based) that fails first; -1 never
};
// Global because the hooks are plain functions with no context argument; SetUp resets it for each
// test.
HookCounts g_counts;

// Numbers the call first, so with fail_from = 3 the first two calls succeed and every call from
// the third on fails.
bool should_fail()
{
    ++g_counts.allocs;
    return g_counts.fail_from > 0 && g_counts.allocs >= g_counts.fail_from;
}
void *count_alloc(size_t n) { return should_fail() ? nullptr : std::malloc(n); }
void *count_realloc(void *p, size_t n) { return should_fail() ? nullptr : std::realloc(p, n); }
void *count_calloc(size_t c, size_t n) { return should_fail() ? nullptr : std::calloc(c, n); }
void count_free(void *p)
{
    if (p != nullptr)
        ++g_counts.frees;
    std::free(p);
}

class Containers : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_counts = HookCounts{};
        // Positional: the allocate and reallocate hooks, then the calloc and free hooks. The
        // nullptr second argument means the previously installed hooks are not fetched.
        const u_mem_hooks hooks = {count_alloc, count_realloc, count_calloc, count_free};
        u_set_mem_hooks(&hooks, nullptr);
    }
    // Passing nullptr removes the counting hooks, so later tests are not counted.
    void TearDown() override { u_set_mem_hooks(nullptr, nullptr); }
};

// The rule under test: a shrink with keep reuses the block, while growing, or any resize without
// keep, frees the block and allocates one of exactly the new size. A resize to 0 frees the block
// and nulls data.
TEST_F(Containers, VectorResizeFollowsTheSharedRule)
{
    i32_vector v;
    i32_vector_init(&v);
    // From an empty vector the first resize allocates exactly 10 elements, so capacity equals
    // count.
    ASSERT_EQ(i32_vector_resize(&v, 10, 0), 0);
    EXPECT_EQ(v.capacity, 10);
    EXPECT_EQ(v.count, 10);
    for (int i = 0; i < 10; ++i)
        v.data[i] = i;

    // Shrinking with keep reuses the block and its first elements.
    ASSERT_EQ(i32_vector_resize(&v, 5, 1), 0);
    EXPECT_EQ(g_counts.allocs, 1);
    EXPECT_EQ(v.capacity, 10);
    EXPECT_EQ(v.count, 5);
    EXPECT_EQ(v.data[4], 4);

    // Growing replaces the block even with keep; shrinking without keep too.
    ASSERT_EQ(i32_vector_resize(&v, 12, 1), 0);
    EXPECT_EQ(g_counts.allocs, 2);
    EXPECT_EQ(g_counts.frees, 1);
    EXPECT_EQ(v.capacity, 12);
    ASSERT_EQ(i32_vector_resize(&v, 5, 0), 0);
    EXPECT_EQ(g_counts.allocs, 3);
    EXPECT_EQ(v.capacity, 5);

    ASSERT_EQ(i32_vector_resize(&v, 0, 1), 0);
    EXPECT_EQ(v.data, nullptr);
    EXPECT_EQ(v.capacity, 0);
    EXPECT_EQ(v.count, 0);
    // Every block obtained has been freed, including the one released by the resize to 0.
    EXPECT_EQ(g_counts.frees, g_counts.allocs);
}

TEST_F(Containers, VectorRefusesBadCountsAndSurvivesAllocationFailure)
{
    coord_pair_list v;
    coord_pair_list_init(&v);
    // On a freshly initialised list, alloc is refused with the out-of-range code, as is a negative
    // resize, and neither reaches the allocator.
    EXPECT_EQ(coord_pair_list_alloc(&v), ERR_PARAM_OUT_OF_RANGE);
    EXPECT_EQ(coord_pair_list_resize(&v, -1, 0), ERR_PARAM_OUT_OF_RANGE);
    EXPECT_EQ(g_counts.allocs, 0);

    ASSERT_EQ(coord_pair_list_resize(&v, 3, 0), 0);
    // Only the next allocation onward fails; the 3-element block already exists.
    g_counts.fail_from = g_counts.allocs + 1;
    EXPECT_EQ(coord_pair_list_resize(&v, 4, 0), ERR_NO_MEM);
    EXPECT_EQ(v.data, nullptr);
    EXPECT_EQ(v.capacity, 0);
    EXPECT_EQ(v.count, 3);  // the count is left for the caller to see
    // data is already null, so the single counted free is the one the failed resize made of the
    // 3-element block.
    coord_pair_list_clear(&v);
    EXPECT_EQ(g_counts.frees, 1);
}

TEST_F(Containers, ByteMatrixPadsRowsToFourBytes)
{
    u8_matrix m;
    u8_matrix_init(&m);
    m.width = 5;
    m.height = 3;
    ASSERT_EQ(u8_matrix_alloc(&m), 0);
    // Rows are padded to a multiple of four bytes: width 5 gives 8 bytes per row, and 3 rows give
    // a count of 24.
    EXPECT_EQ(u8_matrix_row_bytes(m.width), 8);
    EXPECT_EQ(m.count, 24);
    u8_matrix_free(&m);

    // Read as x0, y0, width, height. Width 4 is already a multiple of four, so 4 by 2 gives a
    // count of 8.
    const data_rect r = {2, 3, 4, 2};
    ASSERT_EQ(u8_matrix_resize(&m, &r, 0), 0);
    EXPECT_EQ(m.count, 8);
    EXPECT_EQ(m.x0, 2);
    EXPECT_EQ(m.width, 4);
    u8_matrix_free(&m);
    // Freeing resets the geometry as well as the count.
    EXPECT_EQ(m.count, 0);
    EXPECT_EQ(m.width, 0);
}

TEST_F(Containers, MatrixAllocChecksGeometryAndZeroes)
{
    i64_matrix m;
    i64_matrix_init(&m);
    // Alloc takes its geometry from width and height set beforehand. The zero sizes left by init
    // and negative sizes are refused before any allocation.
    EXPECT_EQ(i64_matrix_alloc(&m), ERR_PARAM_OUT_OF_RANGE);
    m.width = -2;
    m.height = 3;
    EXPECT_EQ(i64_matrix_alloc(&m), ERR_PARAM_OUT_OF_RANGE);
    const data_rect negative = {0, 0, -1, 4};
    EXPECT_EQ(i64_matrix_resize(&m, &negative, 0), ERR_PARAM_OUT_OF_RANGE);
    EXPECT_EQ(g_counts.allocs, 0);

    m.width = 7;
    ASSERT_EQ(i64_matrix_alloc_zeroed(&m), 0);
    // Height is still 3 from the refused attempt, so width 7 gives 21 elements, all zero.
    EXPECT_EQ(m.count, 21);
    for (int i = 0; i < m.count; ++i)
        ASSERT_EQ(m.data[i], 0);
    i64_matrix_clear(&m);

    i32_grid g;
    i32_grid_init(&g);
    ASSERT_EQ(i32_grid_resize(&g, 4, 4, 0), 0);
    ASSERT_EQ(i32_grid_resize(&g, 2, 4, 1), 0);
    EXPECT_EQ(g.count, 16);  // kept block, geometry of the new grid
    EXPECT_EQ(g.width, 2);
    i32_grid_free(&g);
    EXPECT_EQ(g_counts.frees, g_counts.allocs);
}

// Each type code has an element size and an "invalid" marker value held by the block. The table
// gives the bit pattern expected in the marker's first size bytes.
TEST_F(Containers, TypedBlocksKnowSizeAndInvalidValue)
{
    struct Case {
        int type;
        int size;
        std::uint64_t invalid_bits;
    };
    const Case cases[] = {
        {0, 1, 127},        {1, 1, 255},        {2, 2, 0x7FFF},
        {3, 2, 0xFFFF},     {4, 4, 0x7FFFFFFF}, {5, 4, 0xFFFFFFFF},
        {6, 4, 0x7FFFFFFF}, {7, 4, 0xFFFFFFFF}, {8, 4, 0x7F7FFFFF},
    };
    for (const Case &c : cases) {
        typed_block *b = typed_block_create(3, c.type);
        ASSERT_NE(b, nullptr) << c.type;
        EXPECT_EQ(b->elem_size, c.size) << c.type;
        EXPECT_EQ(b->count, 3);
        std::uint64_t bits = 0;
        std::memcpy(&bits, b->invalid, static_cast<size_t>(c.size));
        EXPECT_EQ(bits, c.invalid_bits) << c.type;
        typed_block_release(b);
    }
    typed_block *d = typed_block_create_zeroed(4, TB_DOUBLE);
    ASSERT_NE(d, nullptr);
    // The double type's marker is an infinity, and the zeroed variant clears every element.
    EXPECT_TRUE(std::isinf(*static_cast<double *>(d->invalid)));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(static_cast<double *>(d->data)[i], 0.0);
    typed_block_release(d);
    EXPECT_EQ(g_counts.frees, g_counts.allocs);

    // An unknown type code and a count of 0 are both refused with nullptr.
    EXPECT_EQ(typed_block_create(3, 10), nullptr);
    EXPECT_EQ(typed_block_create(0, 1), nullptr);
    // A failure after the record exists releases what was built.
    g_counts = HookCounts{};
    g_counts.fail_from = 3;
    EXPECT_EQ(typed_block_create(3, 1), nullptr);
    // The third allocation fails, and the test expects two frees, returning both blocks obtained
    // before it.
    EXPECT_EQ(g_counts.frees, 2);
}

TEST_F(Containers, FrameSetLayouts)
{
    frame_set fs;
    frame_set_init(&fs);
    ASSERT_EQ(frame_set_alloc(&fs, 4, 3, 5, 2, 0), 0);
    // The first call gives 8-byte rows, 24-byte frames and 120 bytes for the 5 frames. With its
    // last argument 0, each frame pointer lies 24 bytes after the previous one inside one block.
    EXPECT_EQ(fs.row_bytes, 8);
    EXPECT_EQ(fs.frame_bytes, 24);
    EXPECT_EQ(fs.total_bytes, 120);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(fs.frames[i], fs.block + 24 * i);
    std::memset(fs.block, 0xAB, 120);
    // Clearing zeroes every byte but keeps the allocation.
    frame_set_clear(&fs);
    for (int i = 0; i < 120; ++i)
        ASSERT_EQ(fs.block[i], 0);

    // A new allocation releases the old set first.
    ASSERT_EQ(frame_set_alloc(&fs, 4, 3, 2, 1, 1), 0);
    // With the last argument 1 there is no shared block; each frame has a block of its own.
    EXPECT_EQ(fs.block, nullptr);
    EXPECT_NE(fs.frames[0], fs.frames[1]);
    frame_set_release(&fs);
    EXPECT_EQ(fs.count, 0);
    EXPECT_EQ(fs.total_bytes, 0);
    EXPECT_EQ(g_counts.frees, g_counts.allocs);
}

TEST_F(Containers, FrameSetRefusesBadGeometryAndCleansUpFailures)
{
    frame_set fs;
    frame_set_init(&fs);
    EXPECT_EQ(frame_set_alloc(&fs, 0, 3, 1, 1, 0), ERR_PARAM_OUT_OF_RANGE);
    EXPECT_EQ(frame_set_alloc(&fs, 4, 3, -1, 1, 0), ERR_PARAM_OUT_OF_RANGE);
    // Sizes whose product overflows are refused, not wrapped into a small block.
    EXPECT_EQ(frame_set_alloc(&fs, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, 0),
              ERR_PARAM_OUT_OF_RANGE);
    // None of the refused geometries reached the allocator.
    EXPECT_EQ(g_counts.allocs, 0);

    g_counts.fail_from = 3;  // table, frame 0, then frame 1 fails
    EXPECT_EQ(frame_set_alloc(&fs, 4, 3, 4, 1, 1), ERR_NO_MEM);
    EXPECT_EQ(fs.frames, nullptr);
    EXPECT_EQ(fs.count, 0);
    // The frame table and frame 0 were obtained before the failure, so both are freed and the set
    // is left empty.
    EXPECT_EQ(g_counts.frees, 2);
}

TEST_F(Containers, PointerArrayOwnsItsBlocks)
{
    ptr_array a;
    ptr_array_init(&a);
    EXPECT_EQ(ptr_array_alloc(&a, 0), ERR_PARAM_OUT_OF_RANGE);
    ASSERT_EQ(ptr_array_alloc(&a, 3), 0);
    // The slots start null. Freeing the array frees each non-null item and the table itself: two
    // items plus the table make three frees.
    EXPECT_EQ(a.items[2], nullptr);
    a.items[0] = u_mem_alloc(8);
    a.items[2] = u_mem_alloc(8);
    ptr_array_free(&a);
    EXPECT_EQ(a.count, 0);
    EXPECT_EQ(g_counts.frees, 3);
}

}  // namespace
