// The whole workflow engine.
#pragma once

#include "BufferPool.h"
#include "GLEngine.h"
#include "WorkflowBase.h"
#include "WorkflowService.h"
#include "WorkflowServiceImpl.h"
