if(test_threads_dicom_TESTS)
  set_tests_properties(${test_threads_dicom_TESTS} PROPERTIES LABELS "threads;threads_dicom")
endif()
