// Keeps the test-support library non-empty before any test double exists.
namespace qv_test_support {
int placeholder() { return 0; }
}  // namespace qv_test_support
