/*
 * Holds one process-wide table of operations, made empty on first use.
 */
#include "ui/ResultsWindowLink.h"

ResultsWindowOps &ResultsWindow()
{
    static ResultsWindowOps s_ops;
    return s_ops;
}
