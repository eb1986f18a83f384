// A small site of short texts with known meaning, for the semantic tests:
// two near-paraphrases (the first two pages), three more pages on tea and
// one off-topic page (the last).
#pragma once

namespace quenlow::testing {

struct TeaPage {
  const char* path;
  const char* text;
};

inline constexpr TeaPage TEA_SITE[] = {
    {"/brewing-green-tea",
     "Brew green tea with water just below boiling and steep it for two to three minutes so it does not turn "
     "bitter."},
    {"/green-tea-guide",
     "To keep green tea from getting bitter, steep it for two or three minutes in water that is a little under "
     "boiling."},
    {"/black-tea", "Black tea tastes best with freshly boiled water and about four minutes of steeping."},
    {"/oolong",
     "Oolong tea leaves can be steeped several times, and each infusion of the tea brings out a different flavour."},
    {"/storing-tea", "Store loose tea leaves in an airtight tin away from light, heat and strong smells."},
    {"/parking", "The city council approved a new parking fee for downtown garages starting next month."},
};

}  // namespace quenlow::testing
