#pragma once
// Sample organisation for the gallery and the benchmark: departments with subgroups and
// generated people (Chinese names, signatures, head pictures, some offline).
#include <memory>
#include <vector>

class TzpHeadList;

// Fills the list with `people` items spread over departments and their teams.
void FillSampleOrganisation(TzpHeadList& list, int people);
