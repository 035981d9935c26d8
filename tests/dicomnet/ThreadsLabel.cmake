# Read by CTest after the discovered tests of test_dicomnet are listed.
foreach(t IN LISTS test_dicomnet_TESTS)
  if(t MATCHES "Threads")
    set_tests_properties(${t} PROPERTIES LABELS "dicomnet;threads")
  endif()
endforeach()
