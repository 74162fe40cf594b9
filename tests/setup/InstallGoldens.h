#pragma once
// What each agent's settings file holds after an install into a missing file, byte for
// byte, with the hook at /opt/kestro/bin/kestro-hook.

namespace brask::test {

inline constexpr const char* kClaudeInstalled = R"({
  "hooks": {
    "PreToolUse": [
      {
        "hooks": [
          {
            "command": "\"/opt/kestro/bin/kestro-hook\" --agent claude",
            "timeout": 120,
            "type": "command"
          }
        ],
        "matcher": "*"
      }
    ],
    "SessionStart": [
      {
        "hooks": [
          {
            "command": "\"/opt/kestro/bin/kestro-hook\" --agent claude",
            "timeout": 120,
            "type": "command"
          }
        ]
      }
    ],
    "UserPromptSubmit": [
      {
        "hooks": [
          {
            "command": "\"/opt/kestro/bin/kestro-hook\" --agent claude",
            "timeout": 120,
            "type": "command"
          }
        ]
      }
    ]
  }
}
)";

inline constexpr const char* kCodexInstalled = R"({
  "hooks": {
    "PreToolUse": [
      {
        "hooks": [
          {
            "command": "\"/opt/kestro/bin/kestro-hook\" --agent codex",
            "timeout": 120,
            "type": "command"
          }
        ],
        "matcher": ".*"
      }
    ],
    "SessionStart": [
      {
        "hooks": [
          {
            "command": "\"/opt/kestro/bin/kestro-hook\" --agent codex",
            "timeout": 120,
            "type": "command"
          }
        ]
      }
    ],
    "UserPromptSubmit": [
      {
        "hooks": [
          {
            "command": "\"/opt/kestro/bin/kestro-hook\" --agent codex",
            "timeout": 120,
            "type": "command"
          }
        ]
      }
    ]
  }
}
)";

inline constexpr const char* kCursorInstalled = R"({
  "hooks": {
    "afterFileEdit": [
      {
        "command": "\"/opt/kestro/bin/kestro-hook\" --agent cursor",
        "timeout": 120
      }
    ],
    "beforeMCPExecution": [
      {
        "command": "\"/opt/kestro/bin/kestro-hook\" --agent cursor",
        "failClosed": true,
        "timeout": 120
      }
    ],
    "beforeReadFile": [
      {
        "command": "\"/opt/kestro/bin/kestro-hook\" --agent cursor",
        "failClosed": true,
        "timeout": 120
      }
    ],
    "beforeShellExecution": [
      {
        "command": "\"/opt/kestro/bin/kestro-hook\" --agent cursor",
        "failClosed": true,
        "timeout": 120
      }
    ],
    "beforeSubmitPrompt": [
      {
        "command": "\"/opt/kestro/bin/kestro-hook\" --agent cursor",
        "timeout": 120
      }
    ]
  },
  "version": 1
}
)";

inline constexpr const char* kGeminiInstalled = R"({
  "hooks": {
    "BeforeTool": [
      {
        "hooks": [
          {
            "command": "\"/opt/kestro/bin/kestro-hook\" --agent gemini",
            "name": "kestro-hook",
            "timeout": 120000,
            "type": "command"
          }
        ],
        "matcher": ".*"
      }
    ],
    "SessionStart": [
      {
        "hooks": [
          {
            "command": "\"/opt/kestro/bin/kestro-hook\" --agent gemini",
            "name": "kestro-hook",
            "timeout": 120000,
            "type": "command"
          }
        ]
      }
    ]
  }
}
)";

inline constexpr const char* kWindsurfInstalled = R"({
  "hooks": {
    "pre_mcp_tool_use": [
      {
        "command": "\"/opt/kestro/bin/kestro-hook\" --agent windsurf",
        "show_output": false
      }
    ],
    "pre_read_code": [
      {
        "command": "\"/opt/kestro/bin/kestro-hook\" --agent windsurf",
        "show_output": false
      }
    ],
    "pre_run_command": [
      {
        "command": "\"/opt/kestro/bin/kestro-hook\" --agent windsurf",
        "show_output": false
      }
    ],
    "pre_write_code": [
      {
        "command": "\"/opt/kestro/bin/kestro-hook\" --agent windsurf",
        "show_output": false
      }
    ]
  }
}
)";

inline constexpr const char* kClineInstalled =
    "#!/bin/sh\n"
    "# Added by Kestro. Remove it from Kestro \xE2\x96\xB8 Agents.\n"
    "exec \"/opt/kestro/bin/kestro-hook\" --agent cline\n";

}  // namespace brask::test
