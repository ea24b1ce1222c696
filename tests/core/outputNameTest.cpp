/*
 * Checks how a name pattern for a result file is filled in from the input photos and the preset.
 * The first test runs short patterns from a table; the second takes twenty photos to pass the
 * length limit and shows what is cut and what is still added after the cut.
 */
#include "engine/core/outputName.h"
#include "tests/core/qStringPrinter.h"
#include "tests/support/testSupport.h"

TEST(expandOutputNameTemplate, examples)
{
    // A placeholder with no value takes its separator along: without a preset "%C%L_%0" gives
    // "a_b". With keepAfterL off the text behind %L goes too, while "%F_x%P" keeps its "_x".
    const struct {
        QStringList inputs;
        QString preset;
        QString pattern;
        bool keepAfterL;
        bool keepPU;
        QString expected;
    } rows[] = {
        {{"/p/IMG_0001.CR2", "/p/IMG_0002.CR2", "/p/IMG_0003.CR2"}, "", "%C%L", true, false, "IMG_0001_2_3"},
        {{"a.jpg", "b.jpg"}, "", "%C%L", true, false, "a_b"},
        {{"DSC_100.NEF"}, "", "%C%L_%N", true, false, "DSC_100_001"},
        {{"IMG_1.jpg", "IMG_10.jpg", "IMG_11.jpg"}, "", "%C%L", true, false, "IMG_1_0_1"},
        {{"x.JPG", "a.tif"}, "", "%E", true, false, "JPG"},
        {{"b.jpg", "a.jpg", "c.jpg"}, "", "%F", true, false, "a_b_c"},
        {{"a.jpg", "b.jpg"}, "", "%C%L_%0", true, false, "a_b"},
        {{"a.jpg", "b.jpg"}, "/presets/Natural.lmsx", "%C%L_%0", true, false, "a_b_Natural"},
        {{"a.jpg", "b.jpg"}, "", "%C%L_x%P", false, false, "a_b"},
        {{"a.jpg", "b.jpg"}, "", "%F_x%P", false, false, "a_b_x"},
        {{"a.jpg", "b.jpg"}, "", "%C%L%P%U", true, true, "a_b%P%U"},
        {{"a.jpg", "b.jpg"}, "", "%C%L%P-%U", true, false, "a_b-"},
        {{"photo.final.jpg"}, "", "%1", true, false, "photo"},
        {{"x1.jpg", "x2.jpg"}, "", "%1", true, false, "x1"},
        {{"p1.tif", "p2.tif"}, "", "%N", true, false, "002"},
        {{}, "", "%C%L", true, false, ""},
    };
    for (const auto &row : rows) {
        EXPECT_EQ(expandOutputNameTemplate(row.inputs, row.preset, row.pattern, row.keepAfterL, row.keepPU),
                  row.expected)
            << row.pattern.toStdString() << " on " << row.inputs.join(',').toStdString();
    }
}

TEST(expandOutputNameTemplate, longNamesAreCutBeforeTheLatePlaceholders)
{
    QStringList twenty;
    for (int i = 0; i < 20; ++i)
        twenty << QString("photo_%1.jpg").arg(i, 4, 10, QChar('0')); // base names of ten characters
    const QString cut = expandOutputNameTemplate(twenty, "", "%F", true, false);
    // The joined names have 219 characters; 64 of them stay, and the ending makes 73.
    EXPECT_EQ(cut, twenty.mid(0, 20).replaceInStrings(".jpg", "").join('_').left(64) + "_and_more");

    // The cut comes before %0, %1 and %N, so those may make the name longer still.
    const QString longer = expandOutputNameTemplate(twenty, "Natural.lmsx", "%0%1%N%F", true, false);
    // At the cut %0, %1 and %N still count two characters each, so 6 + 58 makes 64; filled in, the
    // name has 7 + 10 + 3 + 58 + 9 = 87.
    EXPECT_EQ(longer, "Natural" + QString("photo_0000") + "020" + cut.left(58) + "_and_more");
    EXPECT_GT(longer.size(), 73);

    // These 74 characters are over the limit of 64, yet the name of a single photo stays whole.
    const QString single = "a_very_long_single_photo_name_that_goes_on_and_on_and_on_for_ever_and_ever";
    EXPECT_EQ(expandOutputNameTemplate({single + ".tif"}, "", "%F", true, false), single);
}
