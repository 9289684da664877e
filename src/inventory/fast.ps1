# Fast readings: current clock, memory figures, display adapters and battery.
# Prints one compact JSON object; lists are always built as lists.

# Windows PowerShell 5.1 would otherwise serialise some arrays as {"value":[...],"Count":n}.
Remove-TypeData -TypeName System.Array -ErrorAction SilentlyContinue

$inv = [Globalization.CultureInfo]::InvariantCulture

# 1. Current clock, one entry per socket.
$cpu = @(Get-CimInstance -ClassName Win32_Processor | ForEach-Object {
  [ordered]@{ CurrentClockSpeed = $_.CurrentClockSpeed }
})

# 2. Physical memory as the system sees it.
$cs = $null
$csInst = Get-CimInstance -ClassName Win32_ComputerSystem | Select-Object -First 1
if ($null -ne $csInst) { $cs = [ordered]@{ TotalPhysicalMemory = [string]$csInst.TotalPhysicalMemory } }

# 3. Visible and free memory (KB).
$osm = $null
$osInst = Get-CimInstance -ClassName Win32_OperatingSystem | Select-Object -First 1
if ($null -ne $osInst) {
  $osm = [ordered]@{
    TotalVisibleMemorySize = [string]$osInst.TotalVisibleMemorySize
    FreePhysicalMemory = [string]$osInst.FreePhysicalMemory
  }
}

# 4. Display adapters with a name.
$gpu = @(Get-CimInstance -ClassName Win32_VideoController | Where-Object { [string]$_.Name -ne '' } | ForEach-Object {
  $date = $null
  if ($_.DriverDate -is [datetime]) { $date = $_.DriverDate.ToString('yyyy-MM-dd', $inv) }
  [ordered]@{
    Name = [string]$_.Name
    AdapterRAM = [string]$_.AdapterRAM
    PNPDeviceID = [string]$_.PNPDeviceID
    DriverVersion = [string]$_.DriverVersion
    DriverDate = $date
  }
})

# 5. Dedicated memory from the display adapter class keys (a 64-bit byte count).
$vram = New-Object System.Collections.Generic.List[object]
foreach ($key in @(Get-ChildItem -Path 'HKLM:\SYSTEM\CurrentControlSet\Control\Class\{4d36e968-e325-11ce-bfc1-08002be10318}\0*')) {
  $props = Get-ItemProperty -Path $key.PSPath
  if ($null -ne $props) {
    $size = $props.'HardwareInformation.qwMemorySize'
    if ($null -ne $size -and [string]$size -ne '') {
      [void]$vram.Add([ordered]@{ DriverDesc = [string]$props.DriverDesc; MemorySize = [string]$size })
    }
  }
}

# 6. Batteries.
$battery = @(Get-CimInstance -ClassName Win32_Battery | ForEach-Object {
  [ordered]@{ EstimatedChargeRemaining = $_.EstimatedChargeRemaining; BatteryStatus = $_.BatteryStatus }
})

# 7-9. Battery capacities and cycle count from the firmware.
$batStatic = @(Get-CimInstance -Namespace 'root\wmi' -ClassName BatteryStaticData | ForEach-Object {
  [ordered]@{ DesignedCapacity = [string]$_.DesignedCapacity }
})
$batFull = @(Get-CimInstance -Namespace 'root\wmi' -ClassName BatteryFullChargedCapacity | ForEach-Object {
  [ordered]@{ FullChargedCapacity = [string]$_.FullChargedCapacity }
})
$batCycle = @(Get-CimInstance -Namespace 'root\wmi' -ClassName BatteryCycleCount | ForEach-Object {
  [ordered]@{ CycleCount = $_.CycleCount }
})

# 10. Output: one compact object with the nine keys.
$result = [ordered]@{
  cpu = $cpu
  cs = $cs
  osm = $osm
  gpu = $gpu
  vram = $vram.ToArray()
  battery = $battery
  batStatic = $batStatic
  batFull = $batFull
  batCycle = $batCycle
}
ConvertTo-Json -InputObject $result -Depth 5 -Compress
