#pragma once

#include <QMutex>

struct responsePolynomial_t;

/// The HDR merge's tables of the job, 65,536 entries each: the three channels' response curves,
/// the default curve and the three weight tables, with what the curves hold. The seven tables lie
/// in one block this part allocates and frees; it cannot be copied, and reset() is the one place
/// that starts it afresh.
class responseTables
{
  public:
    responseTables() = default;
    ~responseTables();
    responseTables(const responseTables &) = delete;
    responseTables &operator=(const responseTables &) = delete;

    /// A fresh zero-filled block for the seven tables, the previous one freed; the tables count as
    /// not filled. False (every table null) when there is no memory. The curve flags stay.
    bool allocate();
    /// A new job: the block freed (every table null), nothing filled, no curve chosen.
    void reset();

    /// With out: stores the default curve's coefficients there; without: fills defaultResponseCurve.
    double makeDefaultResponseCurve(responsePolynomial_t *out);
    /// Fills the default response curve and the three weight tables on their first use after
    /// allocate(): loading photos never reads them, and their pow and exp calls would hold up the
    /// first probe. Safe to call from several threads.
    void fillHdrTables() const;

    double *responseCurve[3] = {};          ///< the start of the block
    double *defaultResponseCurve = nullptr; ///< 65,536 entries
    double *hdrWeightTable = nullptr;       ///< 65,536 entries
    double *highWeightTable = nullptr;      ///< 65,536 entries
    double *lowWeightTable = nullptr;       ///< 65,536 entries
    mutable QMutex hdrTablesMutex;          ///< guards the filling of the four tables above
    mutable bool hdrTablesFilled = false;
    /// The response curve has been chosen for the current photo set; cleared when the set changes.
    bool responseCurveDone = false;
    /// responseCurve holds a curve recovered from the photos (with their evlFix), kept for later runs.
    bool responseCurveRecovered = false;
    /// The six polynomial coefficients of the recovered curve (while responseCurveRecovered): what
    /// a project file keeps of it.
    double recoveredCoefficients[6] = {};

  private:
    void release();
};
