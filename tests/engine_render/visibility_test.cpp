// Cluster visibility lookups stay inside the visibility data.
#include <gtest/gtest.h>

#include "RenderVisibility.h"

using vok::scene::BSPVisData;
using vok::scene::RenderClusterVisible;

TEST(RenderVisibility, ClusterLookupsStayInsideTheData) {
    BSPVisData vis;
    vis.n_vecs = 10;
    vis.sz_vecs = 2;
    vis.vecs.assign(20, 0);
    vis.vecs[1 * 2 + 1] = 0x02;  // cluster 1 sees cluster 9
    struct Case {
        int from, to;
        bool visible;
    };
    const Case cases[] = {{1, 9, true}, {1, 8, false}, {9, 1, false}, {-1, 5, true},  {-1, -1, true},
                          {1, -1, false}, {1, 10, false}, {10, 1, false}, {1 << 30, 3, false}};
    for (const Case& c : cases) EXPECT_EQ(RenderClusterVisible(vis, c.from, c.to), c.visible) << c.from << " " << c.to;
    // Rows shorter than they claim (not a valid map, but never read past).
    vis.vecs.resize(3);
    EXPECT_FALSE(RenderClusterVisible(vis, 5, 0));
    EXPECT_TRUE(RenderClusterVisible(BSPVisData(), 3, 7));  // no data: everything
}
