# Writes OUT, a C++ source defining vorund::vorundtls::caCertificates as the text of IN.
file(READ ${IN} pem)
string(FIND "${pem}" ")pem\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${IN} holds the raw-string delimiter")
endif()
file(WRITE ${OUT}.tmp "// Generated from ca_certificates.pem; do not edit.\n#include \"vorundtls/cert_pool.h\"\n\nnamespace vorund::vorundtls {\nconst std::string_view caCertificates = R\"pem(${pem})pem\";\n}  // namespace vorund::vorundtls\n")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.tmp)
