__compat[#__compat + 1] = "deprecated:bundle"
