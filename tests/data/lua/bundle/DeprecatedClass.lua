__compat[#__compat + 1] = "class:bundle"
