/*
 * Builds small trees in memory and checks what packs and nodes promise about order, ownership,
 * name comparison, path lookup, deep copies and validation. Names() turns a pack into a list so
 * that order can be compared in one step, and SampleTree() supplies a tree three packs deep for
 * the tests that need nesting. The tests share no state, as each builds its own packs. Neither the
 * registry nor a file is touched here.
 */
#include "BushPack.h"

#include <gtest/gtest.h>

namespace {
std::vector<std::string> Names(const BushPack& p) {
    std::vector<std::string> v;
    for (const BushNode& n : p)
        v.push_back(n.Name());
    return v;
}

// A top pack holding int A, a pack node P with { int X, pack node Q with { str S } }.
std::unique_ptr<BushPack> SampleTree() {
    // q and p are locals that die on return, so the tree only works because a node built from a
    // pack holds its own copy. That also forces building from the inside out: Q is copied as it
    // stands when it is added to p.
    auto top = std::make_unique<BushPack>();
    BushPack q;
    q.AddNode(new BushNode("S", "deep"));
    BushPack p;
    p.AddNode(new BushNode("X", 3));
    p.AddNode(new BushNode("Q", q));
    top->AddNode(new BushNode("A", 1));
    top->AddNode(new BushNode("P", p));
    return top;
}
} // namespace

TEST(BushPack, AddReplacesSameNameAndPutsNewNodeLast) {
    BushPack p;
    EXPECT_EQ(p.AddNode(new BushNode("A", 1)), 1);
    EXPECT_EQ(p.AddNode(new BushNode("B", 2)), 2);
    // The second A destroys the first, so the count goes 1, 2, 2 and not 3, and the order becomes
    // B, A.
    EXPECT_EQ(p.AddNode(new BushNode("A", 3)), 2);
    EXPECT_EQ(Names(p), (std::vector<std::string>{"B", "A"}));
    EXPECT_EQ(p.FindNode("A")->Ints(), std::vector<LONG>{3});
    EXPECT_EQ(p.CurrentNode(), p.FindNode("A"));
    EXPECT_EQ(p.AddNode(static_cast<BushNode*>(nullptr)), 0);
}

TEST(BushPack, AddRefusesNodeThatBelongsElsewhereOrHoldsThePack) {
    BushPack a, b;
    a.AddNode(new BushNode("N", 1));
    BushNode* owned = a.FindNode("N");
    // Goes through the raw pointer overload, where a refusal must leave the node alive: a still
    // owns it, and the lines below read it again.
    EXPECT_EQ(b.AddNode(owned), -ERROR_INVALID_PARAMETER);
    EXPECT_EQ(b.Count(), 0);
    EXPECT_EQ(owned->Parent(), &a);
    EXPECT_EQ(a.Count(), 1);
    // the same pack twice is refused as well
    EXPECT_EQ(a.AddNode(owned), -ERROR_INVALID_PARAMETER);
    EXPECT_EQ(a.Count(), 1);

    // a free pack node cannot go into its own nested pack
    auto holder = std::make_unique<BushNode>("H", BushPack());
    BushPack* inner = holder->Pack(0);
    // Accepting this would make the holder a descendant of itself, a cycle that no owner outside
    // could ever release. Only the pointer is lent here, so the unique_ptr stays in charge.
    EXPECT_EQ(inner->AddNode(holder.get()), -ERROR_INVALID_PARAMETER);
    EXPECT_EQ(inner->Count(), 0);
    EXPECT_EQ(holder->Parent(), nullptr);
}

TEST(BushPack, CompareModeComesFromTheRootOfTheTree) {
    auto top = SampleTree();
    BushPack* p = top->FindNode("P")->Pack(0);
    EXPECT_EQ(p->FindNode("x"), nullptr); // root mode 1: exact
    top->SetCompareMode(BUSH_COMPARE_NOCASE);
    EXPECT_NE(p->FindNode("x"), nullptr);
    EXPECT_NE(top->FindNode("a"), nullptr);
    EXPECT_EQ(p->GetCompareMode(), BUSH_COMPARE_NOCASE);
    // setting it on a nested pack writes the root
    p->SetCompareMode(BUSH_COMPARE_EXACT);
    EXPECT_EQ(top->GetCompareMode(), BUSH_COMPARE_EXACT);
    EXPECT_EQ(top->FindNode("a"), nullptr);

    // a free node is the root of its own tree
    BushNode free("F", *top);
    free.SetCompareMode(BUSH_COMPARE_NOCASE);
    // The mode set on the free node reaches its pack and, one line further, the pack below P,
    // though top itself was last set back to exact.
    EXPECT_NE(free.Pack(0)->FindNode("p"), nullptr);
    EXPECT_EQ(free.Pack(0)->FindNode("P")->Pack(0)->GetCompareMode(), BUSH_COMPARE_NOCASE);
}

TEST(BushPack, FindPath) {
    auto top = SampleTree();
    struct Case {
        const char* path;
        BOOL deepest;
        const char* found; // name of the node found, null for none
    };
    // A trailing separator leaves an empty last name, which finds nothing: "P\\" fails without
    // deepest and gives P with it. A missing first name gives null in both modes.
    const Case cases[] = {
        {"A", FALSE, "A"},       {"P\\X", FALSE, "X"},     {"P\\Q\\S", FALSE, "S"}, {"A\\Y", FALSE, nullptr},
        {"A\\Y", TRUE, "A"},     {"P\\Z", FALSE, nullptr}, {"P\\Z", TRUE, "P"},     {"P\\Q\\Z", TRUE, "Q"},
        {"Z\\X", TRUE, nullptr}, {"P\\", FALSE, nullptr},  {"P\\", TRUE, "P"},      {"", TRUE, nullptr},
    };
    for (const Case& c : cases) {
        BushNode* n = top->FindPath(c.path, c.deepest);
        if (!c.found)
            EXPECT_EQ(n, nullptr) << c.path;
        else
            EXPECT_TRUE(n && std::string(n->Name()) == c.found) << c.path;
    }
    EXPECT_EQ(top->FindPath(nullptr, TRUE), nullptr);
}

TEST(BushPack, RemoveWithoutDestroyGivesAFreeUsableNode) {
    BushPack a, b;
    a.AddNode(new BushNode("A", 1));
    a.AddNode(new BushNode("B", 2));
    std::unique_ptr<BushNode> n = a.RemoveNode("A", FALSE);
    ASSERT_TRUE(n);
    EXPECT_EQ(n->Parent(), nullptr);
    EXPECT_EQ(a.Count(), 1);
    // The move hands the node over with its parent already null; a node still linked to a would be
    // refused.
    EXPECT_EQ(b.AddNode(std::move(n)), 1);
    EXPECT_EQ(b.FindNode("A")->Parent(), &b);
    EXPECT_EQ(a.RemoveNode("B", TRUE), nullptr);
    EXPECT_EQ(a.Count(), 0);
    EXPECT_EQ(a.RemoveNode("missing", TRUE), nullptr);
    EXPECT_EQ(a.RemoveCurrent(TRUE), nullptr);
}

TEST(BushPack, WalkWithRemoveCurrent) {
    BushPack p;
    for (int i = 0; i < 6; ++i)
        p.AddNode(new BushNode(std::to_string(i).c_str(), i));
    for (BushNode* n = p.FirstNode(); n;) {
        if (n->Ints()[0] % 2 == 0) {
            p.RemoveCurrent(TRUE);
            // After a removal the cursor already stands on the follower, so NextNode here would
            // skip one. With 0 to 5: 0 goes and the cursor shows 1, NextNode gives 2, which goes,
            // and so on until the step after 5 gives null.
            n = p.CurrentNode();
        } else {
            n = p.NextNode();
        }
    }
    EXPECT_EQ(Names(p), (std::vector<std::string>{"1", "3", "5"}));
}

TEST(BushPack, CopyIsDeepAndIndependent) {
    auto src = SampleTree();
    src->SetEncryption(1);
    src->SetCompareMode(BUSH_COMPARE_NOCASE);
    BushPack copy(*src);
    EXPECT_EQ(copy.GetEncryption(), 1);
    EXPECT_EQ(copy.GetCompareMode(), BUSH_COMPARE_NOCASE);
    EXPECT_EQ(copy.Owner(), nullptr);
    BushNode* pn = copy.FindNode("P");
    BushPack* nested = pn->Pack(0);
    EXPECT_EQ(nested->Owner(), pn);
    EXPECT_NE(nested, src->FindNode("P")->Pack(0));
    // Writes through the copy at two depths; the source must keep 3 and "deep", which a shared
    // nested pack would not.
    nested->FindNode("X")->Ints()[0] = 99;
    nested->FindPath("Q\\S", FALSE)->Strs()[0] = "changed";
    EXPECT_EQ(src->FindPath("P\\X", FALSE)->Ints()[0], 3);
    EXPECT_EQ(src->FindPath("P\\Q\\S", FALSE)->Strs()[0], "deep");

    // assigning a pack from inside itself is safe
    BushPack self(*src);
    // The source is owned by the very nodes being replaced, so it has to be copied before they are
    // destroyed.
    self = *self.FindNode("P")->Pack(0);
    EXPECT_EQ(Names(self), (std::vector<std::string>{"X", "Q"}));
}

TEST(BushNode, ConstructorsAndCopies) {
    const LONG arr[] = {4, 5, 6};
    const BYTE bytes[] = {1, 2};
    BushNode e;
    EXPECT_EQ(e.Type(), BUSH_EMPTY);
    EXPECT_EQ(e.Count(), 0);
    EXPECT_FALSE(e.HasName());
    EXPECT_EQ(BushNode("a", arr, 3).Ints(), std::vector<LONG>({4, 5, 6}));
    EXPECT_EQ(BushNode("a", arr, 0).Count(), 0);
    // A null text still makes one value, the empty string, whereas an array of length 0 makes
    // none.
    EXPECT_EQ(BushNode("a", static_cast<const char*>(nullptr)).Strs(), std::vector<std::string>{""});
    // The last argument picks the type, and the block of an encrypted node stays readable in
    // memory.
    BushNode bin("b", bytes, 2, 0), enc("c", bytes, 2, 1);
    EXPECT_EQ(bin.Type(), BUSH_BIN);
    EXPECT_EQ(enc.Type(), BUSH_BIN_ENC);
    EXPECT_EQ(enc.Bins()[0].bytes, std::vector<BYTE>({1, 2}));

    BushPack p;
    p.AddNode(new BushNode("x", 1));
    BushNode pn("P", p);
    BushNode renamed("Q", pn);
    EXPECT_STREQ(renamed.Name(), "Q");
    EXPECT_EQ(renamed.Pack(0)->Owner(), &renamed);
    EXPECT_EQ(renamed.Pack(0)->FindNode("x")->Ints()[0], 1);
    // copying a node into a node inside its own tree
    BushPack holder;
    holder.AddNode(new BushNode("N", p));
    BushNode* n = holder.FindNode("N");
    // The source belongs to the value being overwritten, and the target must keep its place in the
    // holder.
    n->Assign(*n->Pack(0)->FindNode("x"));
    EXPECT_EQ(n->Type(), BUSH_INT);
    EXPECT_EQ(n->Parent(), &holder);
}

TEST(BushPack, Validate) {
    BushPack ok = *SampleTree();
    EXPECT_EQ(ok.Validate(), 0);
    EXPECT_EQ(BushPack().Validate(), 0);

    BushPack unnamed;
    // Three ways to be invalid follow: an empty name, a pack node with two packs, and a null name
    // one level down that only a recursive check finds.
    unnamed.AddNode(new BushNode("", 1));
    EXPECT_EQ(unnamed.Validate(), ERROR_INVALID_DATA);

    BushNode two("T", BushPack());
    two.AddPack(std::make_unique<BushPack>());
    EXPECT_EQ(two.Validate(), ERROR_INVALID_DATA);

    // a failure deep inside the tree
    BushPack inner;
    inner.AddNode(new BushNode(nullptr, 1));
    BushPack outer;
    outer.AddNode(new BushNode("I", inner));
    EXPECT_EQ(outer.Validate(), ERROR_INVALID_DATA);
}
