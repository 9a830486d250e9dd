#include "Engine/XJobShared/Collision/XActorCheckResult.h"

void FXActorRadiusCheckResultList::ReportOverflow() const
{
    if (NumResultsOffered > XActorCheckResult::NUM_RESULTS_MAX)
    {
        XJobPrint("The XCheckResultList has reached its maximum number of results (%d > %d).  Either a result was "
                  "replaced or the new result was discarded. Consider using a more restrictive FXCollisionFilterInfo "
                  "to limit the results.",
                  NumResultsOffered, XActorCheckResult::NUM_RESULTS_MAX);
    }
}
