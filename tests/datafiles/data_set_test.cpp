/*
 * Checks the phase and intensity matrix helpers: alloc refuses empty or negative geometry and
 * leaves no block behind, row addresses follow row-major order from the matrix origin, resize
 * either reuses a large enough block or allocates an exact one, and phase resolution codes map to
 * counts per fringe.
 */
#include <gtest/gtest.h>

#include "core/errors.h"
#include "datafiles/data_set.h"

TEST(PhaseMatrix, AllocRefusesEmptyAndNegativeGeometry)
{
    struct Case {
        int16_t width, height;
    } const cases[] = {{0, 5}, {5, 0}, {-1, -1}, {-2, 3}};
    for (const Case &c : cases) {
        phase_matrix m;
        phase_matrix_init(&m);
        m.width = c.width;
        m.height = c.height;
        // A refused allocation leaves count at 0 and data null.
        EXPECT_EQ(phase_matrix_alloc(&m), ERR_PARAM_OUT_OF_RANGE) << c.width << "x" << c.height;
        EXPECT_EQ(m.count, 0);
        EXPECT_EQ(m.data, nullptr);
    }
}

TEST(PhaseMatrix, AllocFreeAndRowAddresses)
{
    phase_matrix m;
    phase_matrix_init(&m);
    m.x0 = 10;
    m.y0 = 20;
    m.width = 5;
    m.height = 4;
    ASSERT_EQ(phase_matrix_alloc(&m), 0);
    EXPECT_EQ(m.count, 20);

    int32_t *rows[4];
    phase_matrix_rows(&m, nullptr, rows);
    EXPECT_EQ(rows[0], m.data);
    // Row 3 of a 5-wide matrix starts at 3*5 = 15.
    EXPECT_EQ(rows[3], m.data + 15);
    const data_rect r = {12, 23, 2, 1};
    phase_matrix_rows(&m, &r, rows);
    // Relative to origin (10, 20), the point (12, 23) is row 3, column 2: 3*5 + 2 = 17.
    EXPECT_EQ(rows[0], m.data + 17);  // point (12, 23)

    phase_matrix_free(&m);
    EXPECT_EQ(m.data, nullptr);
    EXPECT_EQ(m.count, 0);
    EXPECT_EQ(m.width, 0);
    EXPECT_EQ(m.height, 0);
    EXPECT_EQ(m.x0, 10);  // the origin stays
    EXPECT_EQ(m.y0, 20);
}

TEST(PhaseMatrix, ResizeKeepsOrReplacesTheBlock)
{
    phase_matrix m;
    phase_matrix_init(&m);
    const data_rect big = {1, 2, 10, 10};
    ASSERT_EQ(phase_matrix_resize(&m, &big, 0), 0);
    EXPECT_EQ(m.count, 100);
    EXPECT_EQ(m.width, 10);
    int32_t *block = m.data;

    const data_rect small = {0, 0, 5, 5};
    // 25 elements fit in the 100-element block, so with keep set the block and count stay and only
    // the geometry changes.
    ASSERT_EQ(phase_matrix_resize(&m, &small, 1), 0);  // keep: same block, same count
    EXPECT_EQ(m.data, block);
    EXPECT_EQ(m.count, 100);
    EXPECT_EQ(m.width, 5);

    ASSERT_EQ(phase_matrix_resize(&m, &small, 0), 0);  // no keep: a block of exactly 25
    EXPECT_EQ(m.count, 25);

    const data_rect empty = {7, 7, 0, 3};
    // A zero-width rectangle frees the block but leaves width 5 unchanged.
    ASSERT_EQ(phase_matrix_resize(&m, &empty, 0), 0);  // releases, geometry as it was
    EXPECT_EQ(m.data, nullptr);
    EXPECT_EQ(m.count, 0);
    EXPECT_EQ(m.width, 5);

    const data_rect negative = {0, 0, -4, 4};
    EXPECT_EQ(phase_matrix_resize(&m, &negative, 0), ERR_PARAM_OUT_OF_RANGE);
}

TEST(IntensMatrix, AllocAndResizeCountBuckets)
{
    intens_matrix m;
    intens_matrix_init(&m);
    m.width = 4;
    m.height = 3;
    EXPECT_EQ(intens_matrix_alloc(&m), ERR_PARAM_OUT_OF_RANGE);  // no buckets
    m.nbuckets = 2;
    ASSERT_EQ(intens_matrix_alloc(&m), 0);
    // 4*3*2 buckets = 24 elements.
    EXPECT_EQ(m.count, 24);
    intens_matrix_free(&m);
    EXPECT_EQ(m.nbuckets, 0);

    const data_rect r = {0, 0, 8, 8};
    ASSERT_EQ(intens_matrix_resize(&m, &r, 3, 0), 0);
    // 8*8*3 = 192.
    EXPECT_EQ(m.count, 192);
    EXPECT_EQ(m.nbuckets, 3);
    // More elements than a count can hold is refused, not wrapped.
    const data_rect huge = {0, 0, 32767, 32767};
    EXPECT_EQ(intens_matrix_resize(&m, &huge, 32767, 0), ERR_PARAM_OUT_OF_RANGE);
    // After the refusal, the earlier block and count are unchanged.
    EXPECT_EQ(m.count, 192);
    intens_matrix_free(&m);
}

TEST(PhaseResolution, CountsPerFringe)
{
    EXPECT_EQ(data_phase_counts(0), 4096);
    EXPECT_EQ(data_phase_counts(1), 32768);
    EXPECT_EQ(data_phase_counts(2), 131072);
    EXPECT_EQ(data_phase_counts(3), 4096);
    // Codes other than 1 and 2, including 3 and -1, give 4096.
    EXPECT_EQ(data_phase_counts(-1), 4096);
}
